#include "report/svg_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/axis.h"
#include "report/svg_drawing.h"
#include "report/xml_text.h"

namespace pelnar::report {

namespace {

using namespace drawing;

// Dash patterns that tell the lines apart without colour.
constexpr LineStyle fluidStyle{"fluid", colours::blue, ""};
constexpr LineStyle ambientStyle{"ambient", colours::orange, "9 5"};
constexpr LineStyle coefficientStyle{"coefficient", colours::green, "12 4 3 4"};
constexpr LineStyle velocityStyle{"velocity", colours::purple, "2 5"};

// ---- Decimation ---------------------------------------------------------------

struct Extremes {
    double lowest;
    double highest;
};

// Non-finite values (never expected) are passed over rather than compared.
std::optional<Bin> binOf(std::span<const double> values, std::size_t begin, std::size_t end, double x) {
    std::optional<Bin> bin;
    std::size_t lowAt = 0;
    std::size_t highAt = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        if (!bin) {
            bin = Bin{x, v, v, true};
            lowAt = highAt = i;
            continue;
        }
        if (v < bin->low) {
            bin->low = v;
            lowAt = i;
        }
        if (v > bin->high) {
            bin->high = v;
            highAt = i;
        }
    }
    if (bin) bin->lowFirst = lowAt <= highAt;
    return bin;
}

// Node i of `nodeCount` lies at i / (nodeCount - 1) of the frames' width.
std::vector<Bin> binsOf(std::span<const double> values, std::size_t nodeCount) {
    std::vector<Bin> bins;
    const std::size_t last = nodeCount > 0 ? nodeCount - 1 : 0;
    if (nodeCount <= plotColumns) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double x = last == 0 ? plotLeft
                                       : plotLeft + plotWidth * static_cast<double>(i) / static_cast<double>(last);
            if (const auto bin = binOf(values, i, i + 1, x)) bins.push_back(*bin);
        }
        return bins;
    }
    // Node i falls in column floor(i × columns / last), the last node in the
    // last column: column c starts at node ceil(c × last / columns).
    const auto firstNodeOf = [&](std::size_t column) {
        if (column >= plotColumns) return nodeCount;
        // In two parts, so that no product can overflow whatever the count.
        const std::size_t whole = column * (last / plotColumns);
        return whole + (column * (last % plotColumns) + plotColumns - 1) / plotColumns;
    };
    bins.reserve(plotColumns);
    for (std::size_t column = 0; column < plotColumns; ++column) {
        const std::size_t begin = std::min(firstNodeOf(column), values.size());
        const std::size_t end = std::min(firstNodeOf(column + 1), values.size());
        const double x = plotLeft + static_cast<double>(column) + 0.5;
        if (const auto bin = binOf(values, begin, end, x)) bins.push_back(*bin);
    }
    return bins;
}

void widenBy(std::optional<Extremes>& extremes, const std::vector<Bin>& bins) {
    for (const Bin& bin : bins) {
        if (!extremes) extremes = Extremes{bin.low, bin.high};
        extremes->lowest = std::min(extremes->lowest, bin.low);
        extremes->highest = std::max(extremes->highest, bin.high);
    }
}

std::optional<Extremes> extremesOf(std::initializer_list<const std::vector<Bin>*> series) {
    std::optional<Extremes> extremes;
    for (const auto* bins : series) widenBy(extremes, *bins);
    return extremes;
}

// Half the distance from lowest to highest, without overflow.
double halfSpanOf(const Extremes& extremes) { return extremes.highest / 2 - extremes.lowest / 2; }

// ---- What the panels show -----------------------------------------------------

// The fluid gets a panel of its own when its change (highest less lowest) is
// less than a tenth of the span of all the upper panel's temperatures, fluid
// and ambient: there it would rise or fall by less than a tenth of the frame,
// a slope too faint to read beside a distant ambient. A change too flat for
// any scale (isFlat) stays the straight line it is.
constexpr double faintShare = 0.1;

bool needsFluidPanel(const std::optional<Extremes>& fluid, const std::optional<Extremes>& temperatures) {
    if (!fluid || !temperatures || isFlat(fluid->lowest, fluid->highest)) return false;
    return halfSpanOf(*fluid) < halfSpanOf(*temperatures) * faintShare;
}

// Whether the finite values differ anywhere along the pipe.
bool variesAlongPipe(std::span<const double> values) {
    std::optional<double> first;
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        if (!first) {
            first = v;
        } else if (v != *first) {
            return true;
        }
    }
    return false;
}

// A difference to three significant digits, its exponent written as the axes
// write theirs (1.5e-7, not 1.5e-07).
std::string threeDigits(double value) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 3);
    std::string text(buffer, written.ptr);
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    std::size_t digits = e + 1;
    std::string exponent = text[digits] == '-' ? "-" : "";
    if (text[digits] == '-' || text[digits] == '+') ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    return text.substr(0, e + 1) + exponent + text.substr(digits);
}

// ---- Drawing ------------------------------------------------------------------

// A single node is a marker: a line of one point would not show.
void appendLine(std::string& out, const std::vector<Bin>& bins, const Frame& frame, const Axis& axis,
                const LineStyle& style) {
    if (bins.empty()) return;
    if (bins.size() == 1) {
        const Bin& only = bins.front();
        out += "<circle class=\"series ";
        out += style.cssClass;
        out += "\" cx=\"" + coordinate(only.x) + "\" cy=\"" + coordinate(yPixel(frame, axis, only.low)) +
               "\" r=\"3.5\" fill=\"";
        out += style.colour;
        out += "\"/>\n";
        return;
    }
    appendPolyline(out, bins, frame, axis, style);
}

struct PanelLine {
    const std::vector<Bin>* bins;
    const LineStyle* style;
};

// One frame of the stack: its lines on a value axis of their own.
struct Panel {
    std::string_view cssClass;
    std::string_view yTitle;
    std::vector<PanelLine> lines;
    std::vector<LegendEntry> legend;
};

void appendPanel(std::string& out, const Panel& panel, const Frame& frame, const Axis& locations, bool last) {
    std::optional<Extremes> range;
    for (const PanelLine& line : panel.lines) widenBy(range, *line.bins);
    const int mostTicks = mostTicksFor(frame);
    const Axis values = range ? valueAxis(range->lowest, range->highest, mostTicks) : valueAxis(0.0, 0.0, mostTicks);

    out += "<g class=\"panel ";
    out += panel.cssClass;
    out += "\">\n";
    appendGrid(out, frame, locations, values);
    for (const PanelLine& line : panel.lines) appendLine(out, *line.bins, frame, values, *line.style);
    appendAxes(out, frame, locations, values, panel.yTitle, last ? "Location along the pipe (m)" : "");
    appendLegend(out, frame, panel.legend);
    out += "</g>\n";
}

// The last node's location, or 0 for a single node. The caller promises it is
// finite; should it not be, the product is never formed.
double lastLocation(std::size_t nodeCount, double elementLength) {
    if (nodeCount < 2 || !(elementLength > 0) || !std::isfinite(elementLength)) return 0.0;
    const auto elements = static_cast<double>(nodeCount - 1);
    constexpr double largest = std::numeric_limits<double>::max();
    return elementLength > largest / elements ? largest : elementLength * elements;
}

}  // namespace

std::string renderProfilePlot(const ProfileSeries& series, const PlotLabels& labels) {
    const std::string fluid = cleanName(labels.fluidName, "fluid");
    const std::string medium = cleanName(labels.mediumName, "medium");
    const bool withVelocity = variesAlongPipe(series.ambientVelocity);
    const std::string title = fluid + " in " + medium + ": temperature" +
                              (withVelocity ? ", overall coefficient and velocity" : " and overall coefficient") +
                              " along the pipe";

    const std::size_t nodeCount = std::max({series.fluidTemperature.size(), series.ambientTemperature.size(),
                                            series.coefficient.size(), series.ambientVelocity.size()});
    const Axis locations = locationAxis(lastLocation(nodeCount, series.elementLength));

    const auto fluidBins = binsOf(series.fluidTemperature, nodeCount);
    const auto ambientBins = binsOf(series.ambientTemperature, nodeCount);
    const auto coefficientBins = binsOf(series.coefficient, nodeCount);
    const auto velocityBins = withVelocity ? binsOf(series.ambientVelocity, nodeCount) : std::vector<Bin>{};

    std::vector<Panel> panels;
    panels.push_back({"temperature",
                      "Temperature (°C)",
                      {{&fluidBins, &fluidStyle}, {&ambientBins, &ambientStyle}},
                      {{&fluidStyle, "Fluid temperature (" + fluid + ")"},
                       {&ambientStyle, "Ambient temperature (" + medium + ")"}}});
    const auto fluidRange = extremesOf({&fluidBins});
    if (needsFluidPanel(fluidRange, extremesOf({&fluidBins, &ambientBins}))) {
        // The check above keeps the difference far from overflow.
        const std::string change = threeDigits(fluidRange->highest - fluidRange->lowest);
        panels.push_back({"fluid-alone",
                          "Fluid (°C)",
                          {{&fluidBins, &fluidStyle}},
                          {{&fluidStyle, "Fluid temperature (" + fluid + ") alone: changes by " + change +
                                             " K over the pipe",
                            "note"}}});
    }
    panels.push_back({"coefficient",
                      "Coefficient (W/(m·K))",
                      {{&coefficientBins, &coefficientStyle}},
                      {{&coefficientStyle, "Overall coefficient per metre of pipe"}}});
    if (withVelocity) {
        panels.push_back({"velocity",
                          "Velocity (m/s)",
                          {{&velocityBins, &velocityStyle}},
                          {{&velocityStyle, "Ambient velocity across the pipe (" + medium + ")"}}});
    }

    std::string out;
    out.reserve(64 * 1024);
    appendDocumentStart(out, title, title);
    for (std::size_t k = 0; k < panels.size(); ++k) {
        appendPanel(out, panels[k], frameOf(k, panels.size()), locations, k + 1 == panels.size());
    }
    appendDocumentEnd(out);
    return out;
}

}  // namespace pelnar::report
