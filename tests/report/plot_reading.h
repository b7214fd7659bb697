#pragma once

// Reading a plot back from its markup, as the tests of the plots do: its
// panels and frames, and each panel's value scale from its tick labels.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "report/markup.h"

namespace pelnar::testing {

inline double number(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

inline ParsedMarkup parsedPlot(const std::string& svg) {
    ParsedMarkup parsed = parseXml(svg);
    EXPECT_TRUE(parsed.errors.empty()) << ::testing::PrintToString(parsed.errors);
    return parsed;
}

inline std::string panelPath(const std::string& panel) { return "//svg:g[@class='panel " + panel + "']"; }

inline std::vector<std::string> panelsOf(const ParsedMarkup& svg) {
    std::vector<std::string> names;
    for (const xmlNode* panel : select(svg, "/svg:svg/svg:g[starts-with(@class,'panel ')]")) {
        names.push_back(attributeOf(panel, "class").substr(6));
    }
    return names;
}

struct FrameBox {
    double left, top, width, height;
};

inline FrameBox frameOf(const ParsedMarkup& svg, const std::string& panel) {
    const auto frames = select(svg, panelPath(panel) + "/svg:rect[@class='frame']");
    EXPECT_EQ(frames.size(), 1U) << panel;
    if (frames.empty()) return {0, 0, 0, 0};
    return {number(attributeOf(frames[0], "x")), number(attributeOf(frames[0], "y")),
            number(attributeOf(frames[0], "width")), number(attributeOf(frames[0], "height"))};
}

// A scale read back from two tick labels, which stand at their ticks'
// positions: pixel to value.
struct Scale {
    double pixel0, value0, pixel1, value1;
    double valueAt(double pixel) const { return value0 + (pixel - pixel0) * (value1 - value0) / (pixel1 - pixel0); }
    double valuePerPixel() const { return std::fabs((value1 - value0) / (pixel1 - pixel0)); }
};

// A panel's value tick labels: their y and text.
inline std::vector<std::pair<double, std::string>> yTicksOf(const ParsedMarkup& svg, const std::string& panel) {
    std::vector<std::pair<double, std::string>> ticks;
    for (const xmlNode* label :
         select(svg, "//svg:g[contains(@class,'" + panel + "')]/svg:g[@class='y-ticks']/svg:text")) {
        ticks.emplace_back(number(attributeOf(label, "y")), textOf(label));
    }
    return ticks;
}

inline Scale scaleOf(const ParsedMarkup& svg, const std::string& panel) {
    const auto ticks = yTicksOf(svg, panel);
    EXPECT_GE(ticks.size(), 2U);
    if (ticks.size() < 2) return {0, 0, 1, 1};
    return {ticks.front().first, number(ticks.front().second), ticks.back().first, number(ticks.back().second)};
}

// A point of a line, in the document's pixels.
struct Point {
    double x;
    double y;
};

// The points a polyline joins, from its "x,y x,y ..." attribute.
inline std::vector<Point> polylinePoints(const xmlNode* line) {
    std::vector<Point> points;
    const std::string text = attributeOf(line, "points");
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

}  // namespace pelnar::testing
