/*
 * Tests renderProfilePlot by parsing the SVG it returns and reading data back from the markup:
 * frame rectangles, tick labels and polyline or marker coordinates are turned into values through
 * a Scale fitted to two tick labels, so checks hold against the drawn geometry. Plain tests cover
 * the worked example's layout, flat and single-node lines, negative temperatures, and the thinning
 * of a million nodes to at most two points for each of 680 pixel columns. Parameterised suites run
 * profiles through panel selection, name cleaning and escaping, and extreme or non-finite inputs;
 * the death test reruns every extreme case in a child process with floating-point traps on.
 */
#include "report/svg_plot.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <ostream>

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
#include "report/plot_reading.h"
#include "report/profiles.h"

namespace pelnar::report {
namespace {

using testing::attributeOf;
using testing::cooling;
using testing::FrameBox;
using testing::frameOf;
using testing::number;
using testing::panelPath;
using testing::panelsOf;
using testing::parsedPlot;
using testing::Profile;
using testing::riverCrossing;
using testing::ParsedMarkup;
using testing::parseXml;
using testing::Scale;
using testing::scaleOf;
using testing::select;
using testing::textOf;
using testing::yTicksOf;

using testing::Point;
using testing::polylinePoints;

// The points of a series' line, or its one marker: the first in the document,
// or the one in `scope` (an XPath such as panelPath's).
std::vector<Point> pointsOf(const ParsedMarkup& svg, const std::string& series, const std::string& scope = "") {
    std::vector<Point> points;
    // Markers are gathered before any polyline, so a series drawn as one node still yields its
    // point; contains() on the class matches any class list that holds the series name.
    for (const xmlNode* marker : select(svg, scope + "//svg:circle[contains(@class,'" + series + "')]")) {
        points.push_back({number(attributeOf(marker, "cx")), number(attributeOf(marker, "cy"))});
    }
    const auto lines = select(svg, scope + "//svg:polyline[contains(@class,'" + series + "')]");
    // Only the first polyline matched is read, so a scope must narrow the search when a series is
    // drawn in more than one panel.
    if (lines.empty()) return points;
    const std::vector<Point> joined = polylinePoints(lines.front());
    points.insert(points.end(), joined.begin(), joined.end());
    return points;
}

// The worked example's profile: water cooling from 60 °C in sea water at
// 10 °C over 1000 m, the coefficient the same at every node.
struct WorkedProfile {
    std::vector<double> fluid;
    std::vector<double> ambient;
    std::vector<double> coefficient;
    WorkedProfile() {
        // Node i lies at 10·i m, so node 0 is 60 °C and node 100 is 10 + 50·e^(−0.122) ≈ 54.26 °C.
        for (int i = 0; i <= 100; ++i) fluid.push_back(10.0 + 50.0 * std::exp(-1.22e-4 * 10.0 * i));
        ambient.assign(101, 10.0);
        coefficient.assign(101, 5.0824);
    }
    // Only four fields are given, so no velocity reaches the plot and the title names temperature
    // and coefficient alone.
    ProfileSeries series() const { return {fluid, ambient, coefficient, 10.0}; }
};

TEST(SvgPlot, WorkedExampleIsAReadableSvgDocument) {
    const WorkedProfile profile;
    // The names carry trailing blanks; the expected title and legend texts show them trimmed.
    const std::string svg = renderProfilePlot(profile.series(), {"Water     ", "Seawater  "});
    const auto parsed = parsedPlot(svg);
    const auto roots = select(parsed, "/svg:svg");
    ASSERT_EQ(roots.size(), 1U);
    // Width, height and viewBox are compared as text, so they must be written as whole numbers.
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
    // One location axis, under the last panel.
    EXPECT_EQ(axisTitleTexts, (std::vector<std::string>{"Temperature (°C)", "Location along the pipe (m)",
                                                        "Coefficient (W/(m·K))"}));
    // Three legend entries are expected, fluid, ambient and coefficient, but only the first two
    // carry a name.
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
    // Sorting then std::unique returns end only when no two strings are equal, which is how
    // distinct strokes and distinct dash patterns are checked.
    std::sort(colours.begin(), colours.end());
    std::sort(dashes.begin(), dashes.end());
    EXPECT_EQ(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_EQ(std::unique(dashes.begin(), dashes.end()), dashes.end());
    // Every element that sets a font size must use at least 11.
    for (const xmlNode* sized : select(parsed, "//*[@font-size]")) {
        EXPECT_GE(number(attributeOf(sized, "font-size")), 11.0);
    }

    // One point per node; the line ends at the frame's two sides.
    const auto fluid = pointsOf(parsed, "fluid");
    ASSERT_EQ(fluid.size(), 101U);
    const auto frames = select(parsed, "//svg:g[contains(@class,'temperature')]/svg:rect[@class='frame']");
    ASSERT_EQ(frames.size(), 1U);
    // Exact equality holds only if the renderer prints the same number for the frame's edge and
    // the line's end.
    EXPECT_EQ(fluid.front().x, number(attributeOf(frames[0], "x")));
    EXPECT_EQ(fluid.back().x, number(attributeOf(frames[0], "x")) + number(attributeOf(frames[0], "width")));
    const Scale temperature = scaleOf(parsed, "temperature");
    // The tolerance is a tenth of a pixel in value units: if ticks 10 and 60 stood 400 px apart,
    // valuePerPixel would be 0.125 and the tolerance 0.0125 °C.
    EXPECT_NEAR(temperature.valueAt(fluid.front().y), 60.0, temperature.valuePerPixel() * 0.1);
}

// The constant coefficient draws a flat line at its own value, with ticks
// on either side of it.
TEST(SvgPlot, ConstantSeriesIsAFlatLineAmidItsTicks) {
    const WorkedProfile profile;
    const auto parsed = parsedPlot(renderProfilePlot(profile.series(), {"Water", "Seawater"}));
    const auto line = pointsOf(parsed, "coefficient");
    ASSERT_EQ(line.size(), 101U);
    // Every y must equal the first exactly, not merely within a tolerance.
    for (const Point& p : line) EXPECT_EQ(p.y, line.front().y);
    const auto ticks = yTicksOf(parsed, "coefficient");
    // The first and last tick labels are taken as the lowest and highest, so the flat value must
    // sit strictly between them.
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
    // A single node spans no length, so the location axis is expected to run from 0.0 to 1.0
    // instead of 0 to 0.
    const auto parsed = parsedPlot(renderProfilePlot({fluid, ambient, coefficient, 10.0}, {"Water", "Seawater"}));
    EXPECT_EQ(pointsOf(parsed, "fluid").size(), 1U);
    EXPECT_EQ(pointsOf(parsed, "coefficient").size(), 1U);
    const auto xLabels = select(parsed, "//svg:g[@class='x-ticks']/svg:text");
    ASSERT_FALSE(xLabels.empty());
    EXPECT_EQ(textOf(xLabels.front()), "0.0");
    EXPECT_EQ(textOf(xLabels.back()), "1.0");
}

TEST(SvgPlot, NegativeTemperaturesShareTheUpperAxis) {
    const std::vector<double> fluid{-5.0, -12.5, -20.0, -30.0};
    const std::vector<double> ambient{-40.0, -40.0, -38.0, -36.0};
    const std::vector<double> coefficient{1.0, 1.1, 1.2, 1.3};
    // With 250 m elements the four nodes cover 750 m; fluid and ambient are read against one
    // temperature scale.
    const auto parsed = parsedPlot(renderProfilePlot({fluid, ambient, coefficient, 250.0}, {"Brine", "Air"}));
    const Scale scale = scaleOf(parsed, "temperature");
    const double tolerance = scale.valuePerPixel() * 0.1;
    const auto fluidLine = pointsOf(parsed, "fluid");
    const auto ambientLine = pointsOf(parsed, "ambient");
    ASSERT_EQ(fluidLine.size(), 4U);
    ASSERT_EQ(ambientLine.size(), 4U);
    EXPECT_NEAR(scale.valueAt(fluidLine[0].y), -5.0, tolerance);
    EXPECT_NEAR(scale.valueAt(fluidLine[3].y), -30.0, tolerance);
    // The ambient's −40 lies below every fluid value, so the shared axis must reach it too.
    EXPECT_NEAR(scale.valueAt(ambientLine[0].y), -40.0, tolerance);
}

// A million noisy nodes: the file stays small, and the one-node spike and
// dip each survive as an extreme of their pixel column.
TEST(SvgPlot, ManyNodesKeepEveryColumnsExtremesInASmallFile) {
    // 1'000'001 nodes make node indices 0 to 1'000'000, so with 0.001 m elements the pipe is 1000
    // m long.
    constexpr std::size_t nodes = 1'000'001;
    // A fixed seed keeps the noise, and so the test, the same on every run.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<double> fluid(nodes);
    std::vector<double> coefficient(nodes);
    for (std::size_t i = 0; i < nodes; ++i) {
        // The fluid trends from 40 toward 20 °C with ±0.5 K noise, so thinning must choose between
        // many nearby values in each column.
        fluid[i] = 40.0 - 20.0 * static_cast<double>(i) / nodes + noise(random);
        coefficient[i] = 5.0 + 0.1 * noise(random);
    }
    const std::vector<double> ambient(nodes, 10.0);
    constexpr std::size_t spikeAt = 333'333;
    constexpr double spike = 95.0;
    constexpr std::size_t dipAt = 777'777;
    constexpr double dip = 1.25;
    // The spike at 95 °C lies far above the fluid's noise band and the dip at 1.25 far below the
    // coefficient's 4.95 to 5.05, so each can only be read back if its column kept its extreme.
    fluid[spikeAt] = spike;
    coefficient[dipAt] = dip;

    const std::string svg = renderProfilePlot({fluid, ambient, coefficient, 0.001}, {"Oil", "River"});
    // At a million nodes even a few bytes per point would pass a million bytes, so this bound
    // requires thinning.
    EXPECT_LT(svg.size(), 1'000'000U);
    const auto parsed = parsedPlot(svg);

    const auto fluidLine = pointsOf(parsed, "fluid");
    // At most two points, a column's lowest and highest, for each of 680 columns.
    EXPECT_LE(fluidLine.size(), 2 * 680U);
    const Scale temperature = scaleOf(parsed, "temperature");
    // SVG y grows downward, so the smallest y is the highest temperature, which must be the spike.
    const auto top = std::min_element(fluidLine.begin(), fluidLine.end(),
                                      [](const Point& a, const Point& b) { return a.y < b.y; });
    EXPECT_NEAR(temperature.valueAt(top->y), spike, temperature.valuePerPixel() * 0.1);
    const auto frame = select(parsed, "//svg:g[contains(@class,'temperature')]/svg:rect[@class='frame']");
    ASSERT_EQ(frame.size(), 1U);
    const double left = number(attributeOf(frame[0], "x"));
    const double width = number(attributeOf(frame[0], "width"));
    // The spike's x is left + width·333333/1000000; a 680 px frame would put it about 226.67 px
    // from the left edge, and one pixel of slack keeps it in its own column.
    EXPECT_NEAR(top->x, left + width * spikeAt / (nodes - 1), 1.0);

    const auto coefficientLine = pointsOf(parsed, "coefficient");
    const Scale coefficients = scaleOf(parsed, "coefficient");
    // The largest y is the lowest value, which must be the coefficient's dip.
    const auto bottom = std::max_element(coefficientLine.begin(), coefficientLine.end(),
                                         [](const Point& a, const Point& b) { return a.y < b.y; });
    EXPECT_NEAR(coefficients.valueAt(bottom->y), dip, coefficients.valuePerPixel() * 0.1);
}

TEST(SvgPlot, NodesUpToOnePerColumnAreDrawnEach) {
    // 2 and 680 stay within one node per column and must be drawn point for point; 681 is one past
    // and starts thinning.
    for (const std::size_t nodes : {2U, 680U, 681U}) {
        std::vector<double> values(nodes);
        // i % 7 makes a sawtooth, so a thinned column still has a distinct lowest and highest
        // value.
        for (std::size_t i = 0; i < nodes; ++i) values[i] = static_cast<double>(i % 7);
        const auto parsed = parsedPlot(renderProfilePlot({values, values, values, 1.0}, {"a", "b"}));
        const auto line = pointsOf(parsed, "fluid");
        if (nodes <= 680) {
            EXPECT_EQ(line.size(), nodes);
        } else {
            EXPECT_LE(line.size(), 2 * 680U);
            EXPECT_GE(line.size(), 680U);
        }
        // Thinning must keep points in location order: x never decreases along the line.
        for (std::size_t k = 1; k < line.size(); ++k) EXPECT_GE(line[k].x, line[k - 1].x) << nodes << " at " << k;
    }
}

// ---- Panels and their axes ---------------------------------------------------

constexpr const char* allSeries[] = {"fluid", "ambient", "coefficient", "velocity"};

// Every line of every panel lies between the panel's lowest and highest
// labelled tick (to the tenth of a pixel the coordinates keep), and the one
// location axis labels both ends of the frames.
void expectDataWithinLabelledTicks(const ParsedMarkup& svg) {
    // SCOPED_TRACE adds the panel's name to each failure inside the loop.
    for (const auto& panel : panelsOf(svg)) {
        SCOPED_TRACE(panel);
        const auto ticks = yTicksOf(svg, panel);
        ASSERT_GE(ticks.size(), 2U);
        // Tick positions are scanned for their smallest and largest y, since label order says
        // nothing about which is on top.
        double top = ticks.front().first;
        double bottom = ticks.front().first;
        for (const auto& [y, label] : ticks) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        std::size_t drawn = 0;
        for (const char* series : allSeries) {
            for (const Point& p : pointsOf(svg, series, panelPath(panel))) {
                // The 0.05 px slack allows for coordinates printed to a tenth of a pixel.
                EXPECT_GE(p.y, top - 0.05) << series;
                EXPECT_LE(p.y, bottom + 0.05) << series;
                ++drawn;
            }
        }
        // Each panel must draw at least one point of some series.
        EXPECT_GT(drawn, 0U);
    }
    const auto xLabels = select(svg, "//svg:g[@class='x-ticks']/svg:text");
    ASSERT_GE(xLabels.size(), 2U);
    // The single set of location labels must align with the last panel's frame edges exactly.
    const FrameBox frame = frameOf(svg, panelsOf(svg).back());
    EXPECT_EQ(number(attributeOf(xLabels.front(), "x")), frame.left);
    EXPECT_EQ(number(attributeOf(xLabels.back(), "x")), frame.left + frame.width);
}

// Replaces one vector of a copy of the profile through a pointer to member, e.g. with(cooling(0.0,
// 10.0), &Profile::fluid, {60.0, 60.0, 60.0}) keeps the ambient and coefficient of the base
// profile.
Profile with(Profile p, std::vector<double> Profile::*member, std::vector<double> values) {
    p.*member = std::move(values);
    return p;
}

struct PanelCase {
    const char* name;
    Profile profile;
    std::vector<std::string> panels;
};

// Test names read as the case.
void PrintTo(const PanelCase& c, std::ostream* out) { *out << c.name; }

// Expected panel lists, top to bottom, as panelsOf reads them from the class attributes.
const std::vector<std::string> twoPanels{"temperature", "coefficient"};
const std::vector<std::string> withFluidPanel{"temperature", "fluid-alone", "coefficient"};
const std::vector<std::string> withVelocityPanel{"temperature", "coefficient", "velocity"};

std::vector<PanelCase> panelCases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> varying(101);
    // Velocity rises from 0.5 to 0.6 across 101 nodes, enough to earn its own panel.
    for (int i = 0; i <= 100; ++i) varying[static_cast<std::size_t>(i)] = 0.5 + 0.001 * i;
    std::vector<double> steadyWithGaps(101, 0.5);
    // One NaN in an otherwise constant velocity; the case expects no velocity panel.
    steadyWithGaps[40] = nan;
    // Each case pairs a profile with its expected panels; with() cases may leave vectors of
    // unequal length, which the location check below allows for.
    return {
        {"workedExample", cooling(5.74, 10.0), twoPanels},
        // The axis of old ended at 80 above a fluid at 90, and at 0 above a
        // -5 °C ambient.
        {"hotFluidOverACoolBed", riverCrossing(20.0, true), withVelocityPanel},
        {"ambientBelowZero", cooling(10.0, -5.0), twoPanels},
        {"fluidJustOffRoundValues", with(cooling(19.9996, 20.0004), &Profile::fluid, {60.0004, 50.0, 40.0004}),
         twoPanels},
        {"faintFluidBesideACoolBed", riverCrossing(0.05, false), withFluidPanel},
        {"riverCrossing", riverCrossing(0.05, true),
         {"temperature", "fluid-alone", "coefficient", "velocity"}},
        // A tenth of the upper panel's span divides a faint change from a readable one.
        {"fluidChangeJustUnderATenth", cooling(4.9, 10.0), withFluidPanel},
        {"fluidChangeJustOverATenth", cooling(5.1, 10.0), twoPanels},
        {"constantFluid", cooling(0.0, 10.0), twoPanels},
        {"fluidChangingByRoundingOnly",
         with(cooling(0.0, 10.0), &Profile::fluid, {60.0, std::nextafter(60.0, 61.0), 60.0}), twoPanels},
        {"faintFluidWithoutAmbient", with(riverCrossing(0.05, false), &Profile::ambient, {}), twoPanels},
        {"varyingVelocity", with(cooling(5.74, 10.0), &Profile::velocity, varying), withVelocityPanel},
        {"constantVelocity", with(cooling(5.74, 10.0), &Profile::velocity, std::vector<double>(101, 0.5)), twoPanels},
        {"constantVelocityWithAGap", with(cooling(5.74, 10.0), &Profile::velocity, steadyWithGaps), twoPanels},
        {"velocityOfOneNode", with(cooling(5.74, 10.0), &Profile::velocity, {0.5}), twoPanels},
    };
}

// An empty fixture class is what TEST_P needs to take PanelCase parameters.
class SvgPlotPanels : public ::testing::TestWithParam<PanelCase> {};

TEST_P(SvgPlotPanels, ShowTheirDataWithinLabelledTicks) {
    const auto& c = GetParam();
    const auto parsed = parsedPlot(renderProfilePlot(c.profile.series(), {"Hot water", "River"}));
    EXPECT_EQ(panelsOf(parsed), c.panels);
    expectDataWithinLabelledTicks(parsed);
    const auto xLabels = select(parsed, "//svg:g[@class='x-ticks']/svg:text");
    ASSERT_FALSE(xLabels.empty());
    // The axis covers the longest vector: fluidJustOffRoundValues has a three-value fluid beside
    // 101-node series, so its last label should read 100 × 10 = 1000 m.
    const std::size_t nodes = std::max({c.profile.fluid.size(), c.profile.ambient.size(), c.profile.coefficient.size(),
                                        c.profile.velocity.size()});
    const double end = c.profile.elementLength * static_cast<double>(nodes - 1);
    // The tolerance is relative, a millionth of the pipe's length.
    EXPECT_NEAR(number(textOf(xLabels.back())), end, end * 1e-6);
}

// The fourth argument names each instance after its case, so failures read as the case.
INSTANTIATE_TEST_SUITE_P(SvgPlot, SvgPlotPanels, ::testing::ValuesIn(panelCases()),
                         [](const ::testing::TestParamInfo<PanelCase>& param) { return std::string(param.param.name); });

// A fluid that changes by 0.05 K beside a bed 75 K colder: its own panel
// shows the change across most of its height, on ticks that tell apart, and
// says how large it is.
TEST(SvgPlot, FaintFluidChangeIsShownAndStated) {
    const Profile profile = riverCrossing(0.05, false);
    const auto parsed = parsedPlot(renderProfilePlot(profile.series(), {"Hot water", "River"}));
    // The note sits inside the fluid-alone panel and states the change in kelvin.
    const auto note = select(parsed, panelPath("fluid-alone") + "//svg:text[@class='note']");
    ASSERT_EQ(note.size(), 1U);
    EXPECT_EQ(textOf(note[0]), "Fluid temperature (Hot water) alone: changes by 0.05 K over the pipe");

    const auto line = pointsOf(parsed, "fluid", panelPath("fluid-alone"));
    ASSERT_EQ(line.size(), profile.fluid.size());
    const FrameBox frame = frameOf(parsed, "fluid-alone");
    // The fluid falls, so its last point lies lower, at a larger y, and the change must fill more
    // than half the frame's height.
    EXPECT_GT(line.back().y - line.front().y, frame.height / 2);
    const Scale scale = scaleOf(parsed, "fluid-alone");
    EXPECT_NEAR(scale.valueAt(line.front().y), 90.0, scale.valuePerPixel() * 0.1);
    EXPECT_NEAR(scale.valueAt(line.back().y), 89.95, scale.valuePerPixel() * 0.1);
    std::vector<std::string> labels;
    for (const auto& tick : yTicksOf(parsed, "fluid-alone")) labels.push_back(tick.second);
    // Labels step by 0.01 with two decimals and appear in document order from lowest to highest.
    EXPECT_EQ(labels, (std::vector<std::string>{"89.95", "89.96", "89.97", "89.98", "89.99", "90.00"}));

    // The upper panel still draws it beside the ambient, on the shared axis.
    EXPECT_EQ(pointsOf(parsed, "fluid", panelPath("temperature")).size(), profile.fluid.size());
}

TEST(SvgPlot, VelocityPanelReadsBackTheVelocity) {
    // This profile's velocity rises linearly from 0.17 to 1.33 m/s, the two ends read back below.
    const Profile profile = riverCrossing(20.0, true);
    const auto parsed = parsedPlot(renderProfilePlot(profile.series(), {"Hot water", "River"}));
    EXPECT_EQ(textOf(select(parsed, "//svg:text[@class='title']").at(0)),
              "Hot water in River: temperature, overall coefficient and velocity along the pipe");
    const auto legend = select(parsed, panelPath("velocity") + "/svg:g[@class='legend']/svg:text");
    ASSERT_EQ(legend.size(), 1U);
    EXPECT_EQ(textOf(legend[0]), "Ambient velocity across the pipe (River)");
    const auto title = select(parsed, panelPath("velocity") + "/svg:text[@class='axis-title']");
    ASSERT_FALSE(title.empty());
    // The last axis title in the velocity panel is taken as its value-axis title.
    EXPECT_EQ(textOf(title.back()), "Velocity (m/s)");
    const auto line = pointsOf(parsed, "velocity");
    ASSERT_EQ(line.size(), profile.velocity.size());
    const Scale scale = scaleOf(parsed, "velocity");
    EXPECT_NEAR(scale.valueAt(line.front().y), 0.17, scale.valuePerPixel() * 0.1);
    EXPECT_NEAR(scale.valueAt(line.back().y), 1.33, scale.valuePerPixel() * 0.1);
}

// All four panels on the 800 × 600 page: frames in order with room for each
// legend, one location axis under the last, value labels apart, and every
// line its own colour and dashes.
TEST(SvgPlot, FourPanelsShareThePage) {
    const Profile profile = riverCrossing(0.05, true);
    const auto parsed = parsedPlot(renderProfilePlot(profile.series(), {"Hot water", "River"}));
    const auto root = select(parsed, "/svg:svg");
    ASSERT_EQ(root.size(), 1U);
    EXPECT_EQ(attributeOf(root[0], "viewBox"), "0 0 800 600");
    const auto panels = panelsOf(parsed);
    ASSERT_EQ(panels.size(), 4U);
    // Each frame's top must sit at least 24 px below the previous frame's bottom, starting from
    // the title's baseline.
    double previousBottom = 40;  // the title's baseline
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel);
        const FrameBox frame = frameOf(parsed, panel);
        EXPECT_GE(frame.top - previousBottom, 24.0);
        EXPECT_GE(frame.height, 80.0);
        previousBottom = frame.top + frame.height;
        const auto ticks = yTicksOf(parsed, panel);
        // Adjacent value labels within a panel must stand at least 18 px apart.
        for (std::size_t k = 1; k < ticks.size(); ++k) EXPECT_GE(std::fabs(ticks[k].first - ticks[k - 1].first), 18.0);
    }
    const auto locationTitles = select(parsed, "//svg:text[@class='axis-title' and starts-with(., 'Location')]");
    ASSERT_EQ(locationTitles.size(), 1U);
    // The location title must fall below the last frame yet stay within the 600 px page.
    EXPECT_GT(number(attributeOf(locationTitles[0], "y")), previousBottom);
    EXPECT_LE(number(attributeOf(locationTitles[0], "y")), 595.0);
    EXPECT_EQ(select(parsed, "//svg:g[@class='x-ticks']").size(), 1U);

    // Strokes and dash patterns of all four series go into one list, so all eight strings must
    // differ.
    std::vector<std::string> styles;
    for (const char* series : allSeries) {
        const auto line = select(parsed, std::string("//svg:polyline[contains(@class,'") + series + "')]");
        ASSERT_FALSE(line.empty()) << series;
        styles.push_back(attributeOf(line[0], "stroke"));
        styles.push_back(attributeOf(line[0], "stroke-dasharray"));
    }
    std::sort(styles.begin(), styles.end());
    EXPECT_EQ(std::unique(styles.begin(), styles.end()), styles.end());
}

// Five lines of a million noisy nodes each still make a small file.
TEST(SvgPlot, EveryPanelOfAMillionNodesStaysSmall) {
    constexpr std::size_t nodes = 1'000'001;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    Profile profile;
    profile.elementLength = 0.001;
    for (std::size_t i = 0; i < nodes; ++i) {
        // The fluid changes by only 0.05 K, so a fluid-alone panel joins the other three.
        profile.fluid.push_back(90.0 - 0.05 * static_cast<double>(i) / nodes + 0.001 * noise(random));
        profile.ambient.push_back(15.0 + noise(random));
        profile.coefficient.push_back(0.47 + 0.01 * noise(random));
        profile.velocity.push_back(0.7 + 0.5 * noise(random));
    }
    const std::string svg = renderProfilePlot(profile.series(), {"Hot water", "River"});
    EXPECT_LT(svg.size(), 1'000'000U);
    const auto parsed = parsedPlot(svg);
    EXPECT_EQ(panelsOf(parsed).size(), 4U);
    // Five polylines: the fluid appears in both the temperature and the fluid-alone panels.
    EXPECT_EQ(select(parsed, "//svg:polyline").size(), 5U);
    for (const xmlNode* line : select(parsed, "//svg:polyline")) {
        const std::string points = attributeOf(line, "points");
        // Each point holds one comma, so the comma count is the point count.
        EXPECT_LE(static_cast<std::size_t>(std::count(points.begin(), points.end(), ',')), 2 * 680U);
    }
}

struct NameCase {
    const char* name;
    std::string fluid;
    std::string medium;
    std::string title;  // as a reader sees it
};

// Test names read as the case.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

// Expected titles show blanks trimmed, blank names falling back to fluid and medium, markup
// characters kept as text, control characters removed except the tab, and an invalid byte replaced
// by the sequence in the expected title.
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
    // The raw output must not hold the tag's opening bracket, so the name must have been escaped.
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    const auto parsed = parsedPlot(svg);
    const auto titles = select(parsed, "//svg:text[@class='title']");
    ASSERT_EQ(titles.size(), 1U);
    EXPECT_EQ(textOf(titles[0]), c.title + ": temperature and overall coefficient along the pipe");
    // The root's svg:title element must repeat the visible title's text.
    EXPECT_EQ(textOf(select(parsed, "/svg:svg/svg:title").at(0)), textOf(titles[0]));
}

INSTANTIATE_TEST_SUITE_P(SvgPlot, SvgPlotNames, ::testing::ValuesIn(nameCases),
                         [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.name); });

// ---- Under the run's floating-point traps ------------------------------------

constexpr double largest = std::numeric_limits<double>::max();
// The smallest positive subnormal double.
constexpr double smallest = std::numeric_limits<double>::denorm_min();

struct HostileCase {
    const char* name;
    std::vector<double> fluid;
    std::vector<double> ambient;
    std::vector<double> coefficient;
    double elementLength;
    // Cases that leave this empty draw no velocity.
    std::vector<double> velocity = {};
    ProfileSeries series() const { return {fluid, ambient, coefficient, elementLength, velocity}; }
};

// Test names read as the case.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

std::vector<HostileCase> hostileCases() {
    // 100'000 values spread over ±1e300, whose differences stay finite yet near the top of the
    // double range.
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
         largest / 4, {largest, -largest, 0.0}},
        {"lastBitApart", {1.0, std::nextafter(1.0, 2.0)}, {1.0, 1.0}, {1e300, std::nextafter(1e300, 0.0)}, 1.0},
        {"subnormal", {smallest, 2 * smallest}, {0.0, -smallest}, {smallest, smallest}, smallest},
        {"tinyElements", {1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 1e-310},
        {"nonFinitePassedOver",
         {1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 2.0},
         {std::numeric_limits<double>::quiet_NaN()},
         {-std::numeric_limits<double>::infinity(), 1.0},
         1.0},
        {"noisyHugeValues", noisy, noisy, noisy, 1e-3, noisy},
        {"unequalLengths", {1.0, 2.0, 3.0, 4.0}, {5.0}, {}, 2.0, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}},
        // A fluid panel of its own beside the widest temperatures there are.
        {"faintFluidBesideExtremes", {1e306, 1.0001e306}, {-largest, largest}, {1.0, 2.0}, 1.0, {smallest, largest}},
        {"faintFluidNearTheLargest", {1.7e308, 1.69e308}, {-1.7e308, -1.7e308}, {1.0, 1.0}, 1.0},
        {"faintSubnormalFluid", {smallest, 3 * smallest}, {-1.0, 1.0}, {1.0, 1.0}, 1.0},
        {"velocityNotFinite",
         {1.0, 2.0},
         {0.0, 0.0},
         {1.0, 1.0},
         1.0,
         {std::numeric_limits<double>::quiet_NaN(), smallest, std::numeric_limits<double>::infinity(), 2 * smallest}},
    };
}

class SvgPlotHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(SvgPlotHostile, GivesAValidDocument) {
    const auto& c = GetParam();
    const std::string svg = renderProfilePlot(c.series(), {"f", "m"});
    parsedPlot(svg);
    // Standard formatting spells non-finite values nan and inf, so neither may appear anywhere in
    // the output.
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SvgPlot, SvgPlotHostile, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// Each case rendered with the invalid, divide-by-zero and overflow traps on,
// as the program runs: a trapped fault ends the child with SIGFPE.
TEST(SvgPlotDeathTest, RendersEveryHostileCaseUnderTheTraps) {
    // The cases are built before the child starts, so their construction runs without traps.
    const auto cases = hostileCases();
    EXPECT_EXIT(
        {
            feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            for (const auto& c : cases) {
                renderProfilePlot(c.series(), {"f", "m"});
            }
            for (const double end : {0.0, 1.0, 3.7, 1e-300, 1e-310, smallest, 1e308, largest}) locationAxis(end);
            fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelnar::report
