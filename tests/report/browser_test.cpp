// The sheet and the plot as a reader sees them: rendered by headless Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report/markup.h"
#include "report/profiles.h"
#include "report/sheet_fixture.h"
#include "report/svg_plot.h"
#include "report/sweep_plot.h"
#include "report/sweeps.h"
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

// The calculation sheet in a browser is checked on the sheet pelnar writes
// for the worked example (Outputs.TheSheetRendersInABrowser).

TEST_F(Browser, PlotRendersOnItsOwn) {
    scratch_.write("plot.svg", testing::madeUpSheet().plotSvg);
    expectRendered(scratch_.path() / "plot.svg", 800, 600);
}

// ---- The plot as the browser lays it out ------------------------------------

// What a script in the page reads back from the browser's own DOM and layout:
// each panel's frame, tick labels and lines, the location labels, and the box
// the browser gives every text.
const char* const measuringScript = R"(
const out = [];
for (const panel of document.querySelectorAll('svg > g.panel')) {
  const f = panel.querySelector('rect.frame');
  out.push(['panel', f.x.baseVal.value, f.y.baseVal.value, f.width.baseVal.value, f.height.baseVal.value,
            panel.getAttribute('class').slice(6)].join(' '));
  for (const t of panel.querySelectorAll('g.y-ticks > text')) out.push(['tick', t.y.baseVal[0].value, t.textContent].join(' '));
  for (const line of panel.querySelectorAll('polyline, circle')) {
    const ys = [];
    if (line.points) { for (let k = 0; k < line.points.numberOfItems; ++k) ys.push(line.points.getItem(k).y); }
    else { ys.push(line.cy.baseVal.value); }
    out.push(['line', Math.min(...ys), Math.max(...ys), line.getAttribute('class')].join(' '));
  }
}
for (const t of document.querySelectorAll('g.x-ticks > text')) out.push(['location', t.x.baseVal[0].value, t.textContent].join(' '));
for (const t of document.querySelectorAll('svg text')) {
  const r = t.getBoundingClientRect();
  out.push(['text', r.left, r.top, r.right, r.bottom, t.textContent].join(' '));
}
document.getElementById('measured').textContent = out.join('\n');
)";

struct Box {
    double left, top, right, bottom;
    std::string text;
};

struct MeasuredPanel {
    std::string name;
    double left = 0, top = 0, width = 0, height = 0;
    std::vector<std::pair<double, std::string>> ticks;  // y, label
    double lineTop = 1e9, lineBottom = -1e9;            // the extent of its lines
};

struct MeasuredPlot {
    std::vector<MeasuredPanel> panels;
    std::vector<std::pair<double, std::string>> locations;  // x, label
    std::vector<Box> texts;
};

double numberIn(std::istream& in) {
    std::string word;
    in >> word;
    double value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

std::string restOf(std::istream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

MeasuredPlot measuredPlot(const std::string& text) {
    MeasuredPlot plot;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "panel") {
            MeasuredPanel panel;
            panel.left = numberIn(in);
            panel.top = numberIn(in);
            panel.width = numberIn(in);
            panel.height = numberIn(in);
            panel.name = restOf(in);
            plot.panels.push_back(panel);
        } else if (kind == "tick" && !plot.panels.empty()) {
            const double y = numberIn(in);
            plot.panels.back().ticks.emplace_back(y, restOf(in));
        } else if (kind == "line" && !plot.panels.empty()) {
            plot.panels.back().lineTop = std::min(plot.panels.back().lineTop, numberIn(in));
            plot.panels.back().lineBottom = std::max(plot.panels.back().lineBottom, numberIn(in));
        } else if (kind == "location") {
            const double x = numberIn(in);
            plot.locations.emplace_back(x, restOf(in));
        } else if (kind == "text") {
            Box box{numberIn(in), numberIn(in), numberIn(in), numberIn(in), ""};
            box.text = restOf(in);
            plot.texts.push_back(box);
        }
    }
    return plot;
}

bool overlap(const Box& a, const Box& b) {
    // Text boxes reach a little beyond the glyphs: a pixel of touching is allowed.
    constexpr double slack = 1.0;
    return a.left + slack < b.right && b.left + slack < a.right && a.top + slack < b.bottom && b.top + slack < a.bottom;
}

// Pixels of the lines' colours (grid, frame and text are grey or black).
bool coloured(const std::uint8_t* rgb) {
    const auto [low, high] = std::minmax({rgb[0], rgb[1], rgb[2]});
    return high - low > 60;
}

class PlotInBrowser : public Browser {
protected:
    // The plot inline in a page that measures it, as the browser built it.
    MeasuredPlot measure(const std::string& svg) {
        const std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">" +
                                 svg.substr(svg.find("<svg")) + "<pre id=\"measured\"></pre><script>" +
                                 measuringScript + "</script></body></html>";
        scratch_.write("measure.html", page);
        const auto run = testing::dumpDom(chromium_, scratch_.path() / "measure.html");
        EXPECT_TRUE(run.succeeded()) << run.describe();
        const auto dom = testing::parseHtml(run.out);
        const auto measured = testing::select(dom, "//pre[@id='measured']");
        EXPECT_EQ(measured.size(), 1U);
        return measured.empty() ? MeasuredPlot{} : measuredPlot(testing::textOf(measured[0]));
    }

    // The standalone document's screenshot, one pixel per unit of its view.
    std::optional<testing::RgbImage> screenshotOf(const std::string& svg, const std::string& name) {
        scratch_.write(name + ".svg", svg);
        const auto png = scratch_.path() / (name + ".png");
        const auto run = testing::screenshot(chromium_, scratch_.path() / (name + ".svg"), png, 800, 600);
        EXPECT_TRUE(run.succeeded()) << run.describe();
        return testing::decodePng(png);
    }

    // Every panel's lines lie within its labelled ticks.
    static void expectLinesWithinTicks(const MeasuredPlot& plot) {
        ASSERT_FALSE(plot.panels.empty());
        for (const auto& panel : plot.panels) {
            SCOPED_TRACE(panel.name);
            ASSERT_GE(panel.ticks.size(), 2U);
            const auto [top, bottom] = std::minmax_element(
                panel.ticks.begin(), panel.ticks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            EXPECT_GE(panel.lineTop, top->first - 0.05) << "above the tick " << top->second;
            EXPECT_LE(panel.lineBottom, bottom->first + 0.05) << "below the tick " << bottom->second;
        }
    }

    // No two texts run into each other or off the page.
    static void expectTextsApartOnThePage(const MeasuredPlot& plot) {
        for (std::size_t a = 0; a < plot.texts.size(); ++a) {
            const Box& box = plot.texts[a];
            EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= 800 && box.bottom <= 600) << box.text;
            for (std::size_t b = a + 1; b < plot.texts.size(); ++b) {
                EXPECT_FALSE(overlap(box, plot.texts[b])) << box.text << " | " << plot.texts[b].text;
            }
        }
    }

    // Every panel's lines lie within its labelled ticks, the location axis is
    // labelled at both ends of the frames, and no two texts run into each
    // other or off the page.
    void expectReadable(const MeasuredPlot& plot, const std::string& end) {
        expectLinesWithinTicks(plot);
        ASSERT_GE(plot.locations.size(), 2U);
        const auto& last = plot.panels.back();
        EXPECT_EQ(plot.locations.front().first, last.left);
        EXPECT_EQ(plot.locations.back().first, last.left + last.width);
        EXPECT_EQ(plot.locations.back().second, end);
        expectTextsApartOnThePage(plot);
    }

    // The lines' ink inside a panel's frame: how many coloured pixels, and how
    // many rows from the highest to the lowest.
    struct Ink {
        std::size_t pixels = 0;
        double height = 0;
    };
    static Ink inkIn(const testing::RgbImage& image, const MeasuredPanel& panel) {
        Ink ink;
        double first = -1;
        for (auto y = static_cast<std::uint32_t>(panel.top + 2); y + 2 < panel.top + panel.height && y < image.height;
             ++y) {
            for (auto x = static_cast<std::uint32_t>(panel.left + 2); x + 2 < panel.left + panel.width && x < image.width;
                 ++x) {
                if (!coloured(&image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3])) continue;
                ++ink.pixels;
                if (first < 0) first = y;
                ink.height = y - first;
            }
        }
        return ink;
    }
};

// A fluid that changes by 0.05 K beside a river bed 75 K colder, and the
// current that varies along it: four panels, each with its data inside its
// labelled ticks, and the fluid's change drawn across most of its own panel.
TEST_F(PlotInBrowser, FaintFluidChangeShowsWithinLabelledAxes) {
    const std::string svg = report::renderProfilePlot(testing::riverCrossing(0.05, true).series(), {"Hot water", "River"});
    const MeasuredPlot plot = measure(svg);
    std::vector<std::string> names;
    for (const auto& panel : plot.panels) names.push_back(panel.name);
    EXPECT_EQ(names, (std::vector<std::string>{"temperature", "fluid-alone", "coefficient", "velocity"}));
    expectReadable(plot, "138");
    const bool stated = std::any_of(plot.texts.begin(), plot.texts.end(), [](const Box& box) {
        return box.text == "Fluid temperature (Hot water) alone: changes by 0.05 K over the pipe";
    });
    EXPECT_TRUE(stated);

    const auto image = screenshotOf(svg, "faint");
    ASSERT_TRUE(image.has_value());
    for (const auto& panel : plot.panels) {
        SCOPED_TRACE(panel.name);
        const Ink ink = inkIn(*image, panel);
        EXPECT_GT(ink.pixels, 300U);
        if (panel.name == "fluid-alone") {
            EXPECT_GT(ink.height, panel.height / 2);
        }
    }
}

// An ambient at -5 °C, below the lowest tick the axis once had (0).
TEST_F(PlotInBrowser, AmbientBelowZeroLiesWithinLabelledAxes) {
    const std::string svg = report::renderProfilePlot(testing::cooling(10.0, -5.0).series(), {"Water", "Lake"});
    const MeasuredPlot plot = measure(svg);
    ASSERT_EQ(plot.panels.size(), 2U);
    expectReadable(plot, "1000");
    const auto& ticks = plot.panels.front().ticks;
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().second, "-20");

    const auto image = screenshotOf(svg, "below-zero");
    ASSERT_TRUE(image.has_value());
    for (const auto& panel : plot.panels) EXPECT_GT(inkIn(*image, panel).pixels, 300U) << panel.name;
}

// A sweep with a failed case, under the long title of the worked example's
// case file: both panels' markers and lines within their labelled ticks, the
// values labelled within the frames, no text running into another or off the
// page, and each panel's line drawn.
TEST_F(PlotInBrowser, SweepIsReadable) {
    const std::string svg = report::renderSweepPlot(
        testing::insulationSweep(),
        {"layers.2.thickness", "m", "Water in a coated steel pipe on the sea bed (the worked example)"});
    const MeasuredPlot plot = measure(svg);
    std::vector<std::string> names;
    for (const auto& panel : plot.panels) names.push_back(panel.name);
    EXPECT_EQ(names, (std::vector<std::string>{"outlet", "heat"}));
    expectLinesWithinTicks(plot);
    ASSERT_GE(plot.locations.size(), 2U);
    const auto& last = plot.panels.back();
    for (const auto& [x, label] : plot.locations) {
        EXPECT_GT(x, last.left) << label;
        EXPECT_LT(x, last.left + last.width) << label;
    }
    expectTextsApartOnThePage(plot);

    const auto image = screenshotOf(svg, "sweep");
    ASSERT_TRUE(image.has_value());
    for (const auto& panel : plot.panels) EXPECT_GT(inkIn(*image, panel).pixels, 300U) << panel.name;
}

}  // namespace
}  // namespace pelnar::report
