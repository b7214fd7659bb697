// The sheet and the plot as a reader sees them: rendered by headless Chromium.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "report/html_sheet.h"
#include "report/markup.h"
#include "report/sheet_fixture.h"
#include "support/browser.h"
#include "support/process.h"

namespace pelnar::report {
namespace {

using testing::TempDir;

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = testing::findChromium();
        if (found) {
            chromium_ = *found;
            return;
        }
        if (testing::browserRequired()) FAIL() << "Chromium is required (CI_REQUIRE_BROWSER=1) but not installed";
        GTEST_SKIP() << "Chromium is not installed";
    }

    // A screenshot of the page at this window size: the PNG must have that
    // size and be more than a blank page.
    void expectRendered(const std::filesystem::path& page, int width, int height) {
        const auto png = scratch_.path() / (page.stem().string() + ".png");
        const auto run = testing::screenshot(chromium_, page, png, width, height);
        ASSERT_TRUE(run.succeeded()) << run.describe();
        const std::string bytes = scratch_.read(png.filename().string());
        const auto size = testing::pngSize(bytes);
        ASSERT_TRUE(size.has_value()) << "not a PNG: " << png;
        EXPECT_EQ(size->width, static_cast<std::uint32_t>(width));
        EXPECT_EQ(size->height, static_cast<std::uint32_t>(height));
        const auto image = testing::decodePng(png);
        ASSERT_TRUE(image.has_value());
        EXPECT_GT(testing::inkShare(*image), 0.01);
    }

    std::filesystem::path chromium_;
    TempDir scratch_;
};

TEST_F(Browser, SheetRendersWithItsResultsInTheDom) {
    const CalculationSheet sheet = testing::madeUpSheet();
    scratch_.write("sheet.html", renderCalculationSheet(sheet));
    const auto page = scratch_.path() / "sheet.html";
    expectRendered(page, 900, 1400);

    const auto run = testing::dumpDom(chromium_, page);
    ASSERT_TRUE(run.succeeded()) << run.describe();
    // The DOM as the browser built it, read back tolerantly.
    const auto dom = testing::parseHtml(run.out);
    for (const auto& figure : sheet.results) {
        const auto found = testing::select(dom, "//*[@id='" + resultId(figure.name) + "']");
        ASSERT_EQ(found.size(), 1U) << figure.name;
        EXPECT_EQ(testing::textOf(found[0]), figure.value);
        EXPECT_EQ(testing::attributeOf(found[0], "class"), "figure");
    }
    EXPECT_EQ(testing::select(dom, "//*[local-name()='polyline']").size(), 3U);
}

TEST_F(Browser, PlotRendersOnItsOwn) {
    scratch_.write("plot.svg", testing::madeUpSheet().plotSvg);
    expectRendered(scratch_.path() / "plot.svg", 800, 600);
}

}  // namespace
}  // namespace pelnar::report
