#include "report/sweep_plot.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/markup.h"
#include "report/plot_reading.h"
#include "report/sweeps.h"
#include "support/process.h"

namespace pelnar::report {
namespace {

using testing::attributeOf;
using testing::frameOf;
using testing::number;
using testing::panelPath;
using testing::panelsOf;
using testing::ParsedMarkup;
using testing::parsedPlot;
using testing::Scale;
using testing::scaleOf;
using testing::select;
using testing::textOf;
using testing::yTicksOf;

constexpr std::optional<double> none = std::nullopt;

const std::vector<SweepPoint> insulation = testing::insulationSweep();
const SweepLabels insulationLabels{"layers.2.thickness", "m", "Seawater line"};

using testing::Point;
using testing::polylinePoints;

// A panel's markers, in the document's order.
std::vector<Point> markersIn(const ParsedMarkup& svg, const std::string& panel) {
    std::vector<Point> points;
    for (const xmlNode* marker : select(svg, panelPath(panel) + "/svg:g[starts-with(@class,'markers ')]/svg:circle")) {
        points.push_back({number(attributeOf(marker, "cx")), number(attributeOf(marker, "cy"))});
    }
    return points;
}

// A panel's lines, each the points it joins.
std::vector<std::vector<Point>> linesIn(const ParsedMarkup& svg, const std::string& panel) {
    std::vector<std::vector<Point>> lines;
    for (const xmlNode* line : select(svg, panelPath(panel) + "/svg:polyline")) lines.push_back(polylinePoints(line));
    return lines;
}

// The crosses' centres: each cross is one subpath "Mx,y l6,6 m0,-6 l-6,6".
std::vector<double> crossesIn(const ParsedMarkup& svg, const std::string& panel) {
    std::vector<double> xs;
    const auto paths = select(svg, panelPath(panel) + "/svg:path[@class='failed']");
    if (paths.empty()) return xs;
    const std::string d = attributeOf(paths.front(), "d");
    for (auto at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
        xs.push_back(number(d.substr(at + 1, d.find(',', at) - at - 1)) + 3.0);
    }
    return xs;
}

// The shared horizontal axis read back from its tick labels: pixel x to value.
Scale valueScaleOf(const ParsedMarkup& svg) {
    const auto labels = select(svg, "//svg:g[@class='x-ticks']/svg:text");
    EXPECT_GE(labels.size(), 2U);
    if (labels.size() < 2) return {0, 0, 1, 1};
    return {number(attributeOf(labels.front(), "x")), number(textOf(labels.front())),
            number(attributeOf(labels.back(), "x")), number(textOf(labels.back()))};
}

std::vector<std::string> textsOf(const ParsedMarkup& svg, const std::string& xpath) {
    std::vector<std::string> texts;
    for (const xmlNode* node : select(svg, xpath)) texts.push_back(textOf(node));
    return texts;
}

// Regenerated, after a deliberate change of the plot, by running this test
// with PELNAR_REGENERATE_GOLDEN=1; then look at the new file before committing it.
TEST(SweepPlot, SmallSweepIsTheGoldenOne) {
    const std::string svg = renderSweepPlot(insulation, insulationLabels);
    if (std::getenv("PELNAR_REGENERATE_GOLDEN") != nullptr) {
        std::ofstream(testing::sourcePath("tests/app/fixtures/golden/sweep-insulation.svg"), std::ios::binary) << svg;
        GTEST_SKIP() << "golden file written";
    }
    EXPECT_EQ(svg, testing::golden("sweep-insulation.svg"));
}

// What a reader sees: the two panels and their titles, every case that
// ended at its value and figures, and the page of the profile plot.
TEST(SweepPlot, ShowsEveryFigureAtItsValue) {
    const auto parsed = parsedPlot(renderSweepPlot(insulation, insulationLabels));
    const auto root = select(parsed, "/svg:svg");
    ASSERT_EQ(root.size(), 1U);
    EXPECT_EQ(attributeOf(root[0], "version"), "1.1");
    EXPECT_EQ(attributeOf(root[0], "viewBox"), "0 0 800 600");
    EXPECT_EQ(panelsOf(parsed), (std::vector<std::string>{"outlet", "heat"}));
    EXPECT_EQ(textsOf(parsed, "//svg:text[@class='title']"),
              std::vector<std::string>{"Seawater line: sweep of layers.2.thickness"});
    EXPECT_EQ(textsOf(parsed, "/svg:svg/svg:title"),
              std::vector<std::string>{
                  "Seawater line: outlet temperature and heat to the medium against layers.2.thickness"});
    EXPECT_EQ(textsOf(parsed, "//svg:text[@class='axis-title']"),
              (std::vector<std::string>{"Outlet temperature (°C)", "layers.2.thickness (m)", "Heat to the medium (W)"}));
    EXPECT_EQ(select(parsed, "//svg:g[@class='x-ticks']").size(), 1U);

    const Scale values = valueScaleOf(parsed);
    for (const auto& [panel, figure] : {std::pair{"outlet", &SweepPoint::outletTemperature},
                                        std::pair{"heat", &SweepPoint::heatToMedium}}) {
        SCOPED_TRACE(panel);
        const Scale figures = scaleOf(parsed, panel);
        const auto markers = markersIn(parsed, panel);
        ASSERT_EQ(markers.size(), 6U);
        std::size_t k = 0;
        for (const SweepPoint& point : insulation) {
            if (!(point.*figure)) continue;
            EXPECT_NEAR(values.valueAt(markers[k].x), point.value, values.valuePerPixel() * 0.1);
            EXPECT_NEAR(figures.valueAt(markers[k].y), *(point.*figure), figures.valuePerPixel() * 0.1);
            ++k;
        }
        // The lines join the markers, and stay within the labelled ticks.
        std::vector<Point> joined;
        for (const auto& line : linesIn(parsed, panel)) joined.insert(joined.end(), line.begin(), line.end());
        ASSERT_EQ(joined.size(), markers.size());
        const auto ticks = yTicksOf(parsed, panel);
        const auto [top, bottom] = std::minmax({ticks.front().first, ticks.back().first});
        for (std::size_t i = 0; i < joined.size(); ++i) {
            EXPECT_EQ(joined[i].x, markers[i].x);
            EXPECT_EQ(joined[i].y, markers[i].y);
            EXPECT_GE(joined[i].y, top);
            EXPECT_LE(joined[i].y, bottom);
        }
    }
}

// A sweep given in descending or any other order draws as the ascending one;
// cases of equal value are drawn in the table's order.
TEST(SweepPlot, DrawsInAscendingOrderOfValue) {
    const std::string ascending = renderSweepPlot(insulation, insulationLabels);
    std::vector<SweepPoint> descending(insulation.rbegin(), insulation.rend());
    EXPECT_EQ(renderSweepPlot(descending, insulationLabels), ascending);
    std::vector<SweepPoint> shuffled = {insulation[4], insulation[0], insulation[6], insulation[3],
                                        insulation[1], insulation[5], insulation[2]};
    EXPECT_EQ(renderSweepPlot(shuffled, insulationLabels), ascending);

    // Two values taken in turn, the outlet temperature the case's row: drawn
    // as the rows of the lower value, then those of the higher, each in order.
    std::vector<SweepPoint> repeated;
    for (int row = 0; row < 40; ++row) repeated.push_back({row % 2 == 0 ? 2.0 : 1.0, row * 1.0, 1.0});
    const auto parsed = parsedPlot(renderSweepPlot(repeated, {"fluid.flow_rate", "m3/s", ""}));
    const auto lines = linesIn(parsed, "outlet");
    ASSERT_EQ(lines.size(), 1U);
    ASSERT_EQ(lines[0].size(), 40U);
    const Scale figures = scaleOf(parsed, "outlet");
    std::vector<double> drawn;
    for (const Point& p : lines[0]) drawn.push_back(std::round(figures.valueAt(p.y)));
    std::vector<double> expected;
    for (const int first : {1, 0}) {
        for (int row = first; row < 40; row += 2) expected.push_back(row);
    }
    EXPECT_EQ(drawn, expected);
}

// A case without figures breaks the lines there, is marked by a cross at its
// value at the foot of each panel, and the legend says how many there are.
TEST(SweepPlot, CaseWithoutFiguresBreaksTheLineAndIsMarked) {
    const auto parsed = parsedPlot(renderSweepPlot(insulation, insulationLabels));
    const Scale values = valueScaleOf(parsed);
    for (const std::string panel : {"outlet", "heat"}) {
        SCOPED_TRACE(panel);
        const auto lines = linesIn(parsed, panel);
        ASSERT_EQ(lines.size(), 2U);
        EXPECT_EQ(lines[0].size(), 3U);
        EXPECT_EQ(lines[1].size(), 3U);
        const auto crosses = crossesIn(parsed, panel);
        ASSERT_EQ(crosses.size(), 1U);
        EXPECT_NEAR(values.valueAt(crosses[0]), 0.03, values.valuePerPixel() * 0.1);
        EXPECT_GT(crosses[0], lines[0].back().x);
        EXPECT_LT(crosses[0], lines[1].front().x);
        EXPECT_EQ(textsOf(parsed, panelPath(panel) + "/svg:g[@class='legend']/svg:text[@class='note']"),
                  std::vector<std::string>{"Stopped or failed: 1 of 7 cases"});
    }

    // Without a failed case there is neither cross nor note; a lone case
    // between two failed ones is a marker without a line.
    std::vector<SweepPoint> allEnded = insulation;
    allEnded.erase(allEnded.begin() + 3);
    const auto ended = parsedPlot(renderSweepPlot(allEnded, insulationLabels));
    EXPECT_TRUE(select(ended, "//svg:path[@class='failed'] | //svg:text[@class='note']").empty());
    EXPECT_EQ(linesIn(ended, "outlet").size(), 1U);

    const std::vector<SweepPoint> lone = {{1.0, none, none}, {2.0, 50.0, 10.0}, {3.0, none, none}};
    const auto loneParsed = parsedPlot(renderSweepPlot(lone, insulationLabels));
    EXPECT_TRUE(linesIn(loneParsed, "outlet").empty());
    EXPECT_EQ(markersIn(loneParsed, "outlet").size(), 1U);
    EXPECT_EQ(crossesIn(loneParsed, "outlet").size(), 2U);
}

// Without a case that ended, each panel keeps its frame, says so and marks
// every case; the shared axis still shows the values.
TEST(SweepPlot, NoCaseEndedNormally) {
    std::vector<SweepPoint> failed = insulation;
    for (SweepPoint& point : failed) point.outletTemperature = point.heatToMedium = std::nullopt;
    for (const auto& points : {failed, std::vector<SweepPoint>{}}) {
        SCOPED_TRACE(points.size());
        const auto parsed = parsedPlot(renderSweepPlot(points, insulationLabels));
        EXPECT_EQ(panelsOf(parsed), (std::vector<std::string>{"outlet", "heat"}));
        EXPECT_TRUE(select(parsed, "//svg:polyline | //svg:circle").empty());
        for (const std::string panel : {"outlet", "heat"}) {
            SCOPED_TRACE(panel);
            EXPECT_EQ(frameOf(parsed, panel).width, 680.0);
            EXPECT_EQ(textsOf(parsed, panelPath(panel) + "/svg:text[@class='note']"),
                      std::vector<std::string>{"No case ended normally"});
            EXPECT_TRUE(yTicksOf(parsed, panel).empty());
            EXPECT_EQ(crossesIn(parsed, panel).size(), points.size());
        }
        EXPECT_GE(select(parsed, "//svg:g[@class='x-ticks']/svg:text").size(), 2U);
    }
}

struct LabelCase {
    const char* name;
    SweepLabels labels;
    std::string heading;     // as a reader sees it
    std::string valueTitle;  // the shared axis's title
};

// Test names read as the case.
void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

const std::vector<LabelCase> labelCases = {
    {"noCaseTitle", {"fluid.flow_rate", "m3/s", ""}, "Sweep of fluid.flow_rate", "fluid.flow_rate (m³/s)"},
    {"temperature", {"inlet_temperature", "degC", "Line"}, "Line: sweep of inlet_temperature",
     "inlet_temperature (°C)"},
    {"compoundUnit", {"layers.1.conductivity", "W/(m K)", ""}, "Sweep of layers.1.conductivity",
     "layers.1.conductivity (W/(m·K))"},
    {"factorHasNoUnit", {"fouling", "1", ""}, "Sweep of fouling", "fouling"},
    {"hostile", {"<k>&\"'", "a]]>b", "<script>&"}, "<script>&: sweep of <k>&\"'", "<k>&\"' (a]]>b)"},
    {"controlsStrippedAndBlanksTrimmed", {" pipe.length\x01 ", "\tm ", "  Line\x7F "}, "Line: sweep of pipe.length",
     "pipe.length (m)"},
    {"emptyKeyFallsBack", {"", "", ""}, "Sweep of the varied value", "the varied value"},
    {"longTitleCutShort",
     {"layers.2.thickness", "m", "Water in a coated steel pipe on the sea bed (the worked example)"},
     "Water in a coated steel pipe on the sea bed…: sweep of layers.2.thickness", "layers.2.thickness (m)"},
    {"longKeyCutShort", {"abcdefghijklmnopqrstuvwxyz0123456789", "m", "Café crème"},
     "Café crème: sweep of abcdefghijklmnopqrstuvwxyz012345…", "abcdefghijklmnopqrstuvwxyz012345… (m)"},
};

class SweepPlotLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(SweepPlotLabels, AreCleanedAndEscaped) {
    const auto& c = GetParam();
    const std::string svg = renderSweepPlot(insulation, c.labels);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("<k>"), std::string::npos);
    const auto parsed = parsedPlot(svg);
    EXPECT_EQ(textsOf(parsed, "//svg:text[@class='title']"), std::vector<std::string>{c.heading});
    const auto axisTitles = textsOf(parsed, "//svg:text[@class='axis-title']");
    ASSERT_EQ(axisTitles.size(), 3U);
    EXPECT_EQ(axisTitles[1], c.valueTitle);
}

INSTANTIATE_TEST_SUITE_P(SweepPlot, SweepPlotLabels, ::testing::ValuesIn(labelCases),
                         [](const ::testing::TestParamInfo<LabelCase>& param) { return std::string(param.param.name); });

// ---- Any input, and under the run's floating-point traps ---------------------

constexpr double largest = std::numeric_limits<double>::max();
constexpr double smallest = std::numeric_limits<double>::denorm_min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct HostileCase {
    const char* name;
    std::vector<SweepPoint> points;
};

// Test names read as the case.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// 100 000 cases of a fluid that warms and cools in turn, every seventh failed.
std::vector<SweepPoint> manyCases() {
    std::vector<SweepPoint> points;
    for (int i = 0; i < 100'000; ++i) {
        const double value = i * 1e-3;
        if (i % 7 == 0) {
            points.push_back({value, none, none});
        } else {
            points.push_back({value, 10.0 + std::sin(value), -5e6 * std::cos(value)});
        }
    }
    return points;
}

std::vector<HostileCase> hostileCases() {
    return {
        {"singleCase", {{0.05, 57.3, 22622.0}}},
        {"flat", {{1.0, 20.0, 0.0}, {2.0, 20.0, 0.0}, {3.0, 20.0, 0.0}}},
        {"allValuesEqual", {{0.5, 20.0, 1.0}, {0.5, 21.0, 2.0}, {0.5, none, none}}},
        {"fluidWarms", {{-40.0, 5.0, -2.5e5}, {-30.0, 4.0, -1.5e5}, {-20.0, 3.5, -4.0e4}}},
        {"huge", {{1e300, 1e300, -1e300}, {-1e300, -1e300, 1e300}}},
        {"tiny", {{1e-300, 1e-300, smallest}, {2e-300, -1e-300, 2 * smallest}, {smallest, 0.0, -smallest}}},
        {"extremes", {{largest, largest, -largest}, {-largest, -largest, largest}, {0.0, 0.0, 0.0}}},
        {"lastBitApart", {{1.0, 1.0, 1e300}, {std::nextafter(1.0, 2.0), std::nextafter(1.0, 2.0), 1e300}}},
        {"nonFinitePassedOver",
         {{nan, 1.0, 1.0}, {infinity, 2.0, 2.0}, {1.0, nan, -infinity}, {2.0, infinity, 3.0}, {3.0, 4.0, nan}}},
        {"noCases", {}},
        {"manyCases", manyCases()},
    };
}

class SweepPlotHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(SweepPlotHostile, GivesASmallValidDocument) {
    const auto& c = GetParam();
    const std::string svg = renderSweepPlot(c.points, insulationLabels);
    EXPECT_LT(svg.size(), 1'000'000U);
    const auto parsed = parsedPlot(svg);
    EXPECT_EQ(panelsOf(parsed).size(), 2U);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    // Every figure within its panel's labelled ticks.
    for (const std::string panel : {"outlet", "heat"}) {
        const auto ticks = yTicksOf(parsed, panel);
        if (ticks.empty()) continue;
        const auto [top, bottom] = std::minmax({ticks.front().first, ticks.back().first});
        for (const Point& p : markersIn(parsed, panel)) {
            EXPECT_GE(p.y, top - 0.05) << panel;
            EXPECT_LE(p.y, bottom + 0.05) << panel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SweepPlot, SweepPlotHostile, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// Beyond one case per pixel column, each column draws its cases as one: a
// bounded number of markers and crosses, lines in order across the frame.
TEST(SweepPlot, ManyCasesAreDrawnByColumn) {
    const auto parsed = parsedPlot(renderSweepPlot(manyCases(), insulationLabels));
    for (const std::string panel : {"outlet", "heat"}) {
        SCOPED_TRACE(panel);
        EXPECT_LE(crossesIn(parsed, panel).size(), 680U);
        EXPECT_LE(markersIn(parsed, panel).size(), 680U);
        std::size_t points = 0;
        double previousX = 0;
        for (const auto& line : linesIn(parsed, panel)) {
            for (const Point& p : line) {
                EXPECT_GE(p.x, previousX);
                previousX = p.x;
                ++points;
            }
        }
        EXPECT_GE(points, 600U);
        EXPECT_LE(points, 2 * 680U);
    }
    EXPECT_EQ(textsOf(parsed, panelPath("outlet") + "/svg:g[@class='legend']/svg:text[@class='note']"),
              std::vector<std::string>{"Stopped or failed: 14286 of 100000 cases"});
}

// Each case rendered with the invalid, divide-by-zero and overflow traps on,
// as the program runs: a trapped fault ends the child with SIGFPE.
TEST(SweepPlotDeathTest, RendersEveryHostileCaseUnderTheTraps) {
    const auto cases = hostileCases();
    EXPECT_EXIT(
        {
            feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            for (const auto& c : cases) renderSweepPlot(c.points, insulationLabels);
            fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelnar::report
