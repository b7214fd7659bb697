#include "report/svg_plot.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "report/axis.h"
#include "report/markup.h"

namespace pelnar::report {
namespace {

using testing::attributeOf;
using testing::ParsedMarkup;
using testing::parseXml;
using testing::select;
using testing::textOf;

double number(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct Point {
    double x;
    double y;
};

// The points of a series' line, or its one marker.
std::vector<Point> pointsOf(const ParsedMarkup& svg, const std::string& series) {
    std::vector<Point> points;
    for (const xmlNode* marker : select(svg, "//svg:circle[contains(@class,'" + series + "')]")) {
        points.push_back({number(attributeOf(marker, "cx")), number(attributeOf(marker, "cy"))});
    }
    const auto lines = select(svg, "//svg:polyline[contains(@class,'" + series + "')]");
    if (lines.empty()) return points;
    const std::string text = attributeOf(lines.front(), "points");
    std::size_t at = 0;
    while (at < text.size()) {
        const auto comma = text.find(',', at);
        auto end = text.find(' ', comma);
        if (end == std::string::npos) end = text.size();
        points.push_back({number(text.substr(at, comma - at)), number(text.substr(comma + 1, end - comma - 1))});
        at = end + 1;
    }
    return points;
}

// A panel's value scale read back from its y tick labels, which stand at
// their ticks' heights: pixel y to value.
struct Scale {
    double y0, value0, y1, value1;
    double valueAt(double y) const { return value0 + (y - y0) * (value1 - value0) / (y1 - y0); }
    double valuePerPixel() const { return std::fabs((value1 - value0) / (y1 - y0)); }
};

std::vector<std::pair<double, std::string>> yTicksOf(const ParsedMarkup& svg, const std::string& panel) {
    std::vector<std::pair<double, std::string>> ticks;
    for (const xmlNode* label :
         select(svg, "//svg:g[contains(@class,'" + panel + "')]/svg:g[@class='y-ticks']/svg:text")) {
        ticks.emplace_back(number(attributeOf(label, "y")), textOf(label));
    }
    return ticks;
}

Scale scaleOf(const ParsedMarkup& svg, const std::string& panel) {
    const auto ticks = yTicksOf(svg, panel);
    EXPECT_GE(ticks.size(), 2U);
    if (ticks.size() < 2) return {0, 0, 1, 1};
    return {ticks.front().first, number(ticks.front().second), ticks.back().first, number(ticks.back().second)};
}

ParsedMarkup parsedPlot(const std::string& svg) {
    ParsedMarkup parsed = parseXml(svg);
    EXPECT_TRUE(parsed.errors.empty()) << ::testing::PrintToString(parsed.errors);
    return parsed;
}

// The worked example's profile: water cooling from 60 °C in sea water at
// 10 °C over 1000 m, the coefficient the same at every node.
struct WorkedProfile {
    std::vector<double> fluid;
    std::vector<double> ambient;
    std::vector<double> coefficient;
    WorkedProfile() {
        for (int i = 0; i <= 100; ++i) fluid.push_back(10.0 + 50.0 * std::exp(-1.22e-4 * 10.0 * i));
        ambient.assign(101, 10.0);
        coefficient.assign(101, 5.0824);
    }
    ProfileSeries series() const { return {fluid, ambient, coefficient, 10.0}; }
};

TEST(SvgPlot, WorkedExampleIsAReadableSvgDocument) {
    const WorkedProfile profile;
    const std::string svg = renderProfilePlot(profile.series(), {"Water     ", "Seawater  "});
    const auto parsed = parsedPlot(svg);
    const auto roots = select(parsed, "/svg:svg");
    ASSERT_EQ(roots.size(), 1U);
    EXPECT_EQ(attributeOf(roots[0], "width"), "800");
    EXPECT_EQ(attributeOf(roots[0], "height"), "600");
    EXPECT_EQ(attributeOf(roots[0], "viewBox"), "0 0 800 600");
    EXPECT_NE(attributeOf(roots[0], "font-family").find("sans-serif"), std::string::npos);

    const auto titles = select(parsed, "//svg:text[@class='title']");
    ASSERT_EQ(titles.size(), 1U);
    EXPECT_EQ(textOf(titles[0]), "Water in Seawater: temperature and overall coefficient along the pipe");
    const auto axisTitles = select(parsed, "//svg:text[@class='axis-title']");
    std::vector<std::string> axisTitleTexts;
    for (const xmlNode* t : axisTitles) axisTitleTexts.push_back(textOf(t));
    EXPECT_EQ(axisTitleTexts, (std::vector<std::string>{"Location along the pipe (m)", "Temperature (°C)",
                                                        "Location along the pipe (m)",
                                                        "Overall coefficient (W/(m·K))"}));
    const auto legend = select(parsed, "//svg:g[@class='legend']/svg:text");
    ASSERT_EQ(legend.size(), 3U);
    EXPECT_EQ(textOf(legend[0]), "Fluid temperature (Water)");
    EXPECT_EQ(textOf(legend[1]), "Ambient temperature (Seawater)");

    // Print: the three lines differ in colour and in dash pattern alike.
    std::vector<std::string> colours;
    std::vector<std::string> dashes;
    for (const char* series : {"fluid", "ambient", "coefficient"}) {
        const auto line = select(parsed, std::string("//svg:polyline[contains(@class,'") + series + "')]");
        ASSERT_EQ(line.size(), 1U) << series;
        colours.push_back(attributeOf(line[0], "stroke"));
        dashes.push_back(attributeOf(line[0], "stroke-dasharray"));
    }
    std::sort(colours.begin(), colours.end());
    std::sort(dashes.begin(), dashes.end());
    EXPECT_EQ(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_EQ(std::unique(dashes.begin(), dashes.end()), dashes.end());
    for (const xmlNode* sized : select(parsed, "//*[@font-size]")) {
        EXPECT_GE(number(attributeOf(sized, "font-size")), 11.0);
    }

    // One point per node; the line ends at the frame's two sides.
    const auto fluid = pointsOf(parsed, "fluid");
    ASSERT_EQ(fluid.size(), 101U);
    const auto frames = select(parsed, "//svg:g[contains(@class,'temperature')]/svg:rect[@class='frame']");
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(fluid.front().x, number(attributeOf(frames[0], "x")));
    EXPECT_EQ(fluid.back().x, number(attributeOf(frames[0], "x")) + number(attributeOf(frames[0], "width")));
    const Scale temperature = scaleOf(parsed, "temperature");
    EXPECT_NEAR(temperature.valueAt(fluid.front().y), 60.0, temperature.valuePerPixel() * 0.1);
}

// The constant coefficient draws a flat line at its own value, with ticks
// on either side of it.
TEST(SvgPlot, ConstantSeriesIsAFlatLineAmidItsTicks) {
    const WorkedProfile profile;
    const auto parsed = parsedPlot(renderProfilePlot(profile.series(), {"Water", "Seawater"}));
    const auto line = pointsOf(parsed, "coefficient");
    ASSERT_EQ(line.size(), 101U);
    for (const Point& p : line) EXPECT_EQ(p.y, line.front().y);
    const auto ticks = yTicksOf(parsed, "coefficient");
    ASSERT_GE(ticks.size(), 4U);
    EXPECT_LT(number(ticks.front().second), 5.0824);
    EXPECT_GT(number(ticks.back().second), 5.0824);
    const Scale scale = scaleOf(parsed, "coefficient");
    EXPECT_NEAR(scale.valueAt(line.front().y), 5.0824, scale.valuePerPixel() * 0.1);
}

TEST(SvgPlot, SingleNodeIsAMarkerOnAUnitLocationAxis) {
    const std::vector<double> fluid{60.0};
    const std::vector<double> ambient{10.0};
    const std::vector<double> coefficient{5.0824};
    const auto parsed = parsedPlot(renderProfilePlot({fluid, ambient, coefficient, 10.0}, {"Water", "Seawater"}));
    EXPECT_EQ(pointsOf(parsed, "fluid").size(), 1U);
    EXPECT_EQ(pointsOf(parsed, "coefficient").size(), 1U);
    const auto xLabels = select(parsed, "//svg:g[contains(@class,'temperature')]/svg:g[@class='x-ticks']/svg:text");
    ASSERT_FALSE(xLabels.empty());
    EXPECT_EQ(textOf(xLabels.front()), "0.0");
    EXPECT_EQ(textOf(xLabels.back()), "1.0");
}

TEST(SvgPlot, NegativeTemperaturesShareTheUpperAxis) {
    const std::vector<double> fluid{-5.0, -12.5, -20.0, -30.0};
    const std::vector<double> ambient{-40.0, -40.0, -38.0, -36.0};
    const std::vector<double> coefficient{1.0, 1.1, 1.2, 1.3};
    const auto parsed = parsedPlot(renderProfilePlot({fluid, ambient, coefficient, 250.0}, {"Brine", "Air"}));
    const Scale scale = scaleOf(parsed, "temperature");
    const double tolerance = scale.valuePerPixel() * 0.1;
    const auto fluidLine = pointsOf(parsed, "fluid");
    const auto ambientLine = pointsOf(parsed, "ambient");
    ASSERT_EQ(fluidLine.size(), 4U);
    ASSERT_EQ(ambientLine.size(), 4U);
    EXPECT_NEAR(scale.valueAt(fluidLine[0].y), -5.0, tolerance);
    EXPECT_NEAR(scale.valueAt(fluidLine[3].y), -30.0, tolerance);
    EXPECT_NEAR(scale.valueAt(ambientLine[0].y), -40.0, tolerance);
}

// A million noisy nodes: the file stays small, and the one-node spike and
// dip each survive as an extreme of their pixel column.
TEST(SvgPlot, ManyNodesKeepEveryColumnsExtremesInASmallFile) {
    constexpr std::size_t nodes = 1'000'001;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<double> fluid(nodes);
    std::vector<double> coefficient(nodes);
    for (std::size_t i = 0; i < nodes; ++i) {
        fluid[i] = 40.0 - 20.0 * static_cast<double>(i) / nodes + noise(random);
        coefficient[i] = 5.0 + 0.1 * noise(random);
    }
    const std::vector<double> ambient(nodes, 10.0);
    constexpr std::size_t spikeAt = 333'333;
    constexpr double spike = 95.0;
    constexpr std::size_t dipAt = 777'777;
    constexpr double dip = 1.25;
    fluid[spikeAt] = spike;
    coefficient[dipAt] = dip;

    const std::string svg = renderProfilePlot({fluid, ambient, coefficient, 0.001}, {"Oil", "River"});
    EXPECT_LT(svg.size(), 1'000'000U);
    const auto parsed = parsedPlot(svg);

    const auto fluidLine = pointsOf(parsed, "fluid");
    EXPECT_LE(fluidLine.size(), 2 * 680U);
    const Scale temperature = scaleOf(parsed, "temperature");
    const auto top = std::min_element(fluidLine.begin(), fluidLine.end(),
                                      [](const Point& a, const Point& b) { return a.y < b.y; });
    EXPECT_NEAR(temperature.valueAt(top->y), spike, temperature.valuePerPixel() * 0.1);
    const auto frame = select(parsed, "//svg:g[contains(@class,'temperature')]/svg:rect[@class='frame']");
    ASSERT_EQ(frame.size(), 1U);
    const double left = number(attributeOf(frame[0], "x"));
    const double width = number(attributeOf(frame[0], "width"));
    EXPECT_NEAR(top->x, left + width * spikeAt / (nodes - 1), 1.0);

    const auto coefficientLine = pointsOf(parsed, "coefficient");
    const Scale coefficients = scaleOf(parsed, "coefficient");
    const auto bottom = std::max_element(coefficientLine.begin(), coefficientLine.end(),
                                         [](const Point& a, const Point& b) { return a.y < b.y; });
    EXPECT_NEAR(coefficients.valueAt(bottom->y), dip, coefficients.valuePerPixel() * 0.1);
}

TEST(SvgPlot, NodesUpToOnePerColumnAreDrawnEach) {
    for (const std::size_t nodes : {2U, 680U, 681U}) {
        std::vector<double> values(nodes);
        for (std::size_t i = 0; i < nodes; ++i) values[i] = static_cast<double>(i % 7);
        const auto parsed = parsedPlot(renderProfilePlot({values, values, values, 1.0}, {"a", "b"}));
        const auto line = pointsOf(parsed, "fluid");
        if (nodes <= 680) {
            EXPECT_EQ(line.size(), nodes);
        } else {
            EXPECT_LE(line.size(), 2 * 680U);
            EXPECT_GE(line.size(), 680U);
        }
        for (std::size_t k = 1; k < line.size(); ++k) EXPECT_GE(line[k].x, line[k - 1].x) << nodes << " at " << k;
    }
}

struct NameCase {
    const char* name;
    std::string fluid;
    std::string medium;
    std::string title;  // as a reader sees it
};

const std::vector<NameCase> nameCases = {
    {"blankPadded", "Water     ", "  Seawater", "Water in Seawater"},
    {"emptyFallsBack", "", "          ", "fluid in medium"},
    {"hostile", "<script>&\"'", "a]]>b", "<script>&\"' in a]]>b"},
    {"controlsStripped", "Wa\x01ter\x7F", "Sea\twater\r\n", "Water in Sea\twater"},
    {"invalidUtf8Replaced", "Eau\xE9", "Mer", "Eau\xEF\xBF\xBD in Mer"},
};

class SvgPlotNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SvgPlotNames, AreCleanedAndEscaped) {
    const auto& c = GetParam();
    const WorkedProfile profile;
    const std::string svg = renderProfilePlot(profile.series(), {c.fluid, c.medium});
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    const auto parsed = parsedPlot(svg);
    const auto titles = select(parsed, "//svg:text[@class='title']");
    ASSERT_EQ(titles.size(), 1U);
    EXPECT_EQ(textOf(titles[0]), c.title + ": temperature and overall coefficient along the pipe");
    EXPECT_EQ(textOf(select(parsed, "/svg:svg/svg:title").at(0)), textOf(titles[0]));
}

INSTANTIATE_TEST_SUITE_P(SvgPlot, SvgPlotNames, ::testing::ValuesIn(nameCases),
                         [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.name); });

// ---- Under the run's floating-point traps ------------------------------------

constexpr double largest = std::numeric_limits<double>::max();
constexpr double smallest = std::numeric_limits<double>::denorm_min();

struct HostileCase {
    const char* name;
    std::vector<double> fluid;
    std::vector<double> ambient;
    std::vector<double> coefficient;
    double elementLength;
};

std::vector<HostileCase> hostileCases() {
    std::vector<double> noisy(100'000);
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> spread(-1e300, 1e300);
    for (double& v : noisy) v = spread(random);
    return {
        {"constant", {10.0, 10.0, 10.0}, {10.0, 10.0, 10.0}, {5.0824, 5.0824, 5.0824}, 10.0},
        {"singleNode", {60.0}, {10.0}, {5.0824}, 10.0},
        {"twoNodes", {60.0, 59.9}, {10.0, 10.0}, {5.0, 5.0}, 1000.0},
        {"noNodes", {}, {}, {}, 10.0},
        {"negative", {-5.0, -30.0}, {-40.0, -40.0}, {-1.0, -2.0}, 1.0},
        {"huge", {1e300, -1e300}, {1e300, 1e300}, {1e300, 1e300}, 1e300},
        {"extremes", {largest, -largest, largest}, {-largest, -largest, -largest}, {largest, largest, largest},
         largest / 4},
        {"lastBitApart", {1.0, std::nextafter(1.0, 2.0)}, {1.0, 1.0}, {1e300, std::nextafter(1e300, 0.0)}, 1.0},
        {"subnormal", {smallest, 2 * smallest}, {0.0, -smallest}, {smallest, smallest}, smallest},
        {"tinyElements", {1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 1e-310},
        {"nonFinitePassedOver",
         {1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 2.0},
         {std::numeric_limits<double>::quiet_NaN()},
         {-std::numeric_limits<double>::infinity(), 1.0},
         1.0},
        {"noisyHugeValues", noisy, noisy, noisy, 1e-3},
        {"unequalLengths", {1.0, 2.0, 3.0, 4.0}, {5.0}, {}, 2.0},
    };
}

class SvgPlotHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(SvgPlotHostile, GivesAValidDocument) {
    const auto& c = GetParam();
    const std::string svg = renderProfilePlot({c.fluid, c.ambient, c.coefficient, c.elementLength}, {"f", "m"});
    parsedPlot(svg);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SvgPlot, SvgPlotHostile, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// Each case rendered with the invalid, divide-by-zero and overflow traps on,
// as the program runs: a trapped fault ends the child with SIGFPE.
TEST(SvgPlotDeathTest, RendersEveryHostileCaseUnderTheTraps) {
    const auto cases = hostileCases();
    EXPECT_EXIT(
        {
            feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            for (const auto& c : cases) {
                renderProfilePlot({c.fluid, c.ambient, c.coefficient, c.elementLength}, {"f", "m"});
            }
            for (const double end : {0.0, 1.0, 3.7, 1e-300, 1e-310, smallest, 1e308, largest}) locationAxis(end);
            fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelnar::report
