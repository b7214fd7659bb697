// The files a run writes beside its results when asked, run as a process:
// the CSV table, the SVG plot and the HTML calculation sheet of the worked
// example byte for byte, their consistency with the results file, their
// markup, their size on a long pipe, the sheet in a real browser, and the
// rules of writing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "io/number_text.h"
#include "io/real_text.h"
#include "report/markup.h"
#include "support/browser.h"
#include "support/case_dir.h"
#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::CaseDir;
using testing::ProcessResult;
using testing::TempDir;
using testing::workedExample;

using testing::golden;
using testing::readFile;

const std::vector<std::string> allThree = {"case", "--csv", "out.csv", "--plot", "out.svg", "--report", "out.html"};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

TEST(Outputs, WorkedExampleFilesAreTheGoldenOnes) {
    const CaseDir c(workedExample);
    const auto result = c.run(allThree);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(c.dir.read("out.csv"), golden("seawater-line.csv"));
    EXPECT_EQ(c.dir.read("out.svg"), golden("seawater-line.svg"));
    EXPECT_EQ(c.dir.read("out.html"), golden("seawater-line.html"));
    // The files are written where pelnar started, the results in the case.
    EXPECT_EQ(c.dir.names(), (std::vector<std::string>{"case", "out.csv", "out.html", "out.svg"}));
    EXPECT_EQ(c.dir.read("case/pelnarout.txt"), testing::runPelnarOn(workedExample).results.value_or(""));
}

// The CSV's fluid temperatures are the results file's to the last digit it
// shows, its heat flows add up to the summary's heat to the medium, and each
// node's terms share out its sum, the outer share of the fluid's difference
// from the medium standing across the outer surface.
TEST(Outputs, CsvAgreesWithTheResultsAndTheSummary) {
    const CaseDir c(testing::workedExampleWith({{6, "6 2"}, {7, "7 1"}, {18, "18 500.0 14.0"}, {22, "22 1000.0 0.9"}}));
    const auto result = c.run({"case", "--csv", "out.csv"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto rows = split(c.dir.read("out.csv"), '\n');
    const auto records = split(c.dir.read("case/pelnarout.txt"), '\n');
    ASSERT_EQ(rows.size(), 102U);
    ASSERT_EQ(records.size(), 107U);
    EXPECT_EQ(rows[0],
              "node,location,ambient_temperature,ambient_velocity,coefficient,fluid_temperature,heat_flow,"
              "surface_temperature,inner_share,wall_share,outer_share");
    double largestSurface = -1e300;
    double heat = 0.0;
    for (std::size_t node = 0; node <= 100; ++node) {
        const auto fields = split(rows[node + 1] + ",", ',');
        ASSERT_EQ(fields.size(), 11U) << rows[node + 1];
        EXPECT_EQ(fields[0], std::to_string(node));
        const std::string record = records[6 + node].substr(0, records[6 + node].size() - 1);  // without CR
        EXPECT_EQ(renderReal(std::strtod(fields[5].c_str(), nullptr), RealKind::Real64),
                  record.substr(record.find_first_not_of(' ', 25)))
            << node;
        EXPECT_EQ(fields[6].empty(), node == 100);
        if (!fields[6].empty()) heat += std::strtod(fields[6].c_str(), nullptr);
        const auto number = [&](std::size_t k) { return std::strtod(fields[k].c_str(), nullptr); };
        EXPECT_NEAR(number(8) + number(9) + number(10), 1.0, 1e-15) << node;
        EXPECT_NEAR(number(7) - number(2), (number(5) - number(2)) * number(10), 1e-12) << node;
        largestSurface = std::max(largestSurface, number(7));
    }
    EXPECT_TRUE(result.out.find("largest surface temperature: " + significantText(largestSurface, 10) + "\n") !=
                std::string::npos)
        << result.out;
    const auto summary = result.out.substr(result.out.find("heat to medium: ") + 16);
    const double summaryHeat = std::strtod(summary.c_str(), nullptr);
    EXPECT_NEAR(heat, summaryHeat, 1e-9 * summaryHeat);
}

TEST(Outputs, SvgAndHtmlAreWellFormed) {
    const auto svg = testing::parseXml(golden("seawater-line.svg"));
    EXPECT_TRUE(svg.errors.empty()) << svg.errors.front();
    const auto html = testing::parseXml(golden("seawater-line.html"));
    EXPECT_TRUE(html.errors.empty()) << html.errors.front();
    const auto mean = testing::select(html, "//*[@id='result-mean-coefficient']");
    ASSERT_EQ(mean.size(), 1U);
    EXPECT_EQ(testing::textOf(mean[0]), "5.082422");
}

// At a million nodes the plot stays small: each pixel column draws only its
// lowest and highest value.
TEST(Outputs, PlotOfALongPipeStaysSmall) {
    const CaseDir c(testing::workedExampleWith({{3, "3 10000.0"}, {5, "5 0.01"}, {7, "7 1"}, {19, "19 10000.0 10.0"},
                                                 {21, "21 0.0 0.3"}, {22, "22 10000.0 0.9"}}));
    const auto result = c.run({"-q", "case", "--plot", "out.svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string svg = c.dir.read("out.svg");
    EXPECT_LT(svg.size(), 1000000U);
    EXPECT_TRUE(testing::parseXml(svg).errors.empty());
}

TEST(Outputs, TheSheetRendersInABrowser) {
    const auto chromium = testing::findChromium();
    if (!chromium) {
        if (testing::browserRequired()) FAIL() << "Chromium is required (CI_REQUIRE_BROWSER=1) but not installed";
        GTEST_SKIP() << "Chromium is not installed";
    }
    TempDir dir;
    dir.write("sheet.html", golden("seawater-line.html"));
    const auto page = dir.path() / "sheet.html";
    const auto png = dir.path() / "sheet.png";
    const auto shot = testing::screenshot(*chromium, page, png, 900, 1600);
    ASSERT_TRUE(shot.succeeded()) << shot.describe();
    const auto size = testing::pngSize(readFile(png));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 900U);
    EXPECT_EQ(size->height, 1600U);
    const auto image = testing::decodePng(png);
    ASSERT_TRUE(image.has_value());
    EXPECT_GT(testing::inkShare(*image), 0.01);

    const auto dom = testing::dumpDom(*chromium, page);
    ASSERT_TRUE(dom.succeeded()) << dom.describe();
    const auto parsed = testing::parseHtml(dom.out);
    const struct {
        const char* id;
        const char* value;
    } headlines[] = {{"result-mean-coefficient", "5.082422"},
                     {"result-coefficient-deviation", "2.164081e-06"},
                     {"result-mass-flow-rate", "9.979999777"},
                     {"result-outlet-temperature", "54.26153713"},
                     {"result-heat-to-the-medium", "239388.0070"}};
    for (const auto& h : headlines) {
        const auto nodes = testing::select(parsed, std::string("//*[@id='") + h.id + "']");
        ASSERT_EQ(nodes.size(), 1U) << h.id;
        EXPECT_EQ(testing::textOf(nodes[0]), h.value) << h.id;
        EXPECT_EQ(testing::attributeOf(nodes[0], "class"), "figure") << h.id;
    }
    // The plot inline: the fluid, the ambient and the coefficient.
    EXPECT_EQ(testing::select(parsed, "//*[local-name()='polyline']").size(), 3U);
}

// The files are written only when the run writes its results, each under a
// temporary name first, and none renamed until all are complete.
TEST(Outputs, NothingChangesUnlessEveryFileIsComplete) {
    const std::string earlier = "from an earlier run\n";
    const auto withEarlierFiles = [&](const std::string& input) {
        auto c = std::make_unique<CaseDir>(input);
        for (const char* name : {"out.csv", "out.svg", "out.html", "case/pelnarout.txt"}) c->dir.write(name, earlier);
        return c;
    };
    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> arguments;
        std::string err;
        int status;
    } cases[] = {
        {"a file that cannot be written", workedExample,
         {"case", "--csv", "out.csv", "--plot", "out.svg", "--report", "missing/out.html"},
         "pelnar: cannot write missing/out.html: No such file or directory\n", 1},
        {"a run that stops", testing::workedExampleWith(3, "3 1010.0"), allThree,
         "pelnar: stopped because node 101 (1010 along the pipe) lies at 1010 on the tables' axis, beyond the ambient "
         "temperature table, which spans 0 to 1000; the tables must reach the pipe's far end (see pelnar --check "
         "case)\n",
         3},
    };
    for (const auto& c : cases) {
        const auto dir = withEarlierFiles(c.input);
        const auto result = dir->run(c.arguments);
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        for (const char* name : {"out.csv", "out.svg", "out.html", "case/pelnarout.txt"}) {
            EXPECT_EQ(dir->dir.read(name), earlier) << c.what << ": " << name;
        }
        EXPECT_EQ(dir->dir.names(), (std::vector<std::string>{"case", "out.csv", "out.html", "out.svg"})) << c.what;
        EXPECT_EQ(testing::TempDir::namesIn(dir->dir.path() / "case"),
                  (std::vector<std::string>{"pelnarin.txt", "pelnarout.txt"}))
            << c.what;
    }
}

TEST(Outputs, CommandLineRules) {
    const CaseDir c(workedExample);
    // The CSV on standard output takes the place of the summary.
    const auto toOut = c.run({"case", "--csv", "-"});
    EXPECT_EQ(toOut.status, 0);
    EXPECT_EQ(toOut.out, golden("seawater-line.csv"));
    // --check writes nothing: the files cannot go with it.
    const auto checking = c.run({"--check", "case", "--plot", "out.svg"});
    EXPECT_EQ(checking.status, 2);
    EXPECT_EQ(checking.err,
              "pelnar: --check writes no file: --csv, --plot and --report cannot go with it (see pelnar --help)\n");
    const auto noValue = c.run({"case", "--report"});
    EXPECT_EQ(noValue.status, 2);
    EXPECT_EQ(noValue.err, "pelnar: option --report needs a value (see pelnar --help)\n");
    EXPECT_EQ(c.dir.names(), std::vector<std::string>{"case"});
}

}  // namespace
}  // namespace pelnar
