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
#include "report/xml_text.h"

namespace pelnar::report {

namespace {

// ---- Layout, in pixels of the 800 × 600 view ------------------------------

constexpr int pageWidth = 800;
constexpr int pageHeight = 600;

struct Frame {
    double left;
    double top;
    double width;
    double height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// One pixel column per plot column: the decimation below bins by these.
constexpr std::size_t plotColumns = 680;
constexpr double plotLeft = 90;
constexpr double plotWidth = static_cast<double>(plotColumns);
// The panels share the space from the first frame's top to the last one's
// bottom, one location axis labelled under the last.
constexpr double firstFrameTop = 64;
constexpr double lastFrameBottom = 540;
constexpr double panelGap = 34;         // from a frame's bottom to the next one's top: the next legend
constexpr double legendAbove = 14;      // legend baseline above the frame
constexpr double tickLength = 5;
constexpr double xLabelBelow = 18;      // x tick label baseline below the frame
constexpr double xTitleBelow = 38;      // x axis title baseline below the frame
constexpr double yLabelGap = 8;         // y tick labels end this far left of the frame
constexpr double yTitleX = 18;
constexpr double leastTickGap = 20;     // y tick labels (12 px) at least this far apart

Frame frameOf(std::size_t index, std::size_t count) {
    const auto panels = static_cast<double>(count);
    const double height = (lastFrameBottom - firstFrameTop - panelGap * (panels - 1)) / panels;
    return {plotLeft, firstFrameTop + static_cast<double>(index) * (height + panelGap), plotWidth, height};
}

// A value axis spans its ticks and a twentieth of their span beyond each
// outer one, so the ticks take 10/11 of the frame's height.
int mostTicksFor(const Frame& frame) { return static_cast<int>(frame.height * 10 / 11 / leastTickGap) + 1; }

struct LineStyle {
    std::string_view cssClass;
    std::string_view colour;
    std::string_view dashes;  // empty: solid
};

// Colours that stay apart for colour-blind readers and in grey print, and
// dash patterns that tell the lines apart without colour.
constexpr LineStyle fluidStyle{"fluid", "#0b4f9c", ""};
constexpr LineStyle ambientStyle{"ambient", "#c2410c", "9 5"};
constexpr LineStyle coefficientStyle{"coefficient", "#1a7f3c", "12 4 3 4"};
constexpr LineStyle velocityStyle{"velocity", "#a23a7e", "2 5"};

// ---- Numbers ----------------------------------------------------------------

// Coordinates with one decimal: a tenth of a pixel, locale-free.
void appendCoordinate(std::string& out, double value) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    out.append(buffer, written.ptr);
}

std::string coordinate(double value) {
    std::string out;
    appendCoordinate(out, value);
    return out;
}

// ---- Decimation ---------------------------------------------------------------

// What one plot column (or one node, when there are fewer nodes than columns)
// draws: its lowest and highest value, in the order the nodes reach them.
struct Bin {
    double x;  // pixel
    double low;
    double high;
    bool lowFirst;
};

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

double yPixel(const Frame& frame, const Axis& axis, double value) {
    return frame.bottom() - frame.height * axisFraction(axis, value);
}

double xPixel(const Frame& frame, const Axis& axis, double value) {
    return frame.left + frame.width * axisFraction(axis, value);
}

void appendStroke(std::string& out, const LineStyle& style) {
    out += " fill=\"none\" stroke=\"";
    out += style.colour;
    out += "\" stroke-width=\"2\" stroke-linejoin=\"round\" stroke-linecap=\"round\"";
    if (!style.dashes.empty()) {
        out += " stroke-dasharray=\"";
        out += style.dashes;
        out += '"';
    }
}

// Points are separated by a blank; the first follows the attribute's quote.
void appendPoint(std::string& out, double x, double y) {
    if (out.back() != '"') out += ' ';
    appendCoordinate(out, x);
    out += ',';
    appendCoordinate(out, y);
}

// A column's two extremes go in the order that joins the previous point with
// the shorter stroke (the nodes' own order for the first column).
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
    out += "<polyline class=\"series ";
    out += style.cssClass;
    out += '"';
    appendStroke(out, style);
    out += " points=\"";
    std::optional<double> previousY;
    for (const Bin& bin : bins) {
        const double lowY = yPixel(frame, axis, bin.low);
        const double highY = yPixel(frame, axis, bin.high);
        if (!(bin.low < bin.high)) {
            appendPoint(out, bin.x, lowY);
            previousY = lowY;
            continue;
        }
        const bool lowFirst =
            previousY ? std::fabs(*previousY - lowY) <= std::fabs(*previousY - highY) : bin.lowFirst;
        appendPoint(out, bin.x, lowFirst ? lowY : highY);
        appendPoint(out, bin.x, lowFirst ? highY : lowY);
        previousY = lowFirst ? highY : lowY;
    }
    out += "\"/>\n";
}

void appendText(std::string& out, double x, double y, std::string_view attributes, std::string_view text) {
    out += "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + '"';
    if (!attributes.empty()) {
        out += ' ';
        out += attributes;
    }
    out += '>';
    appendEscaped(out, text);
    out += "</text>\n";
}

void appendGrid(std::string& out, const Frame& frame, const Axis& xAxis, const Axis& yAxis) {
    out += "<path class=\"grid\" fill=\"none\" stroke=\"#d4d4d4\" stroke-width=\"1\" d=\"";
    for (const AxisTick& tick : xAxis.ticks) {
        out += 'M' + coordinate(xPixel(frame, xAxis, tick.value)) + ',' + coordinate(frame.top) + 'V' +
               coordinate(frame.bottom());
    }
    for (const AxisTick& tick : yAxis.ticks) {
        out += 'M' + coordinate(frame.left) + ',' + coordinate(yPixel(frame, yAxis, tick.value)) + 'H' +
               coordinate(frame.right());
    }
    out += "\"/>\n";
}

// The frame, its value axis, and under the last panel the location axis that
// all panels share.
void appendAxes(std::string& out, const Frame& frame, const Axis& xAxis, const Axis& yAxis, std::string_view yTitle,
                bool withLocations) {
    out += "<rect class=\"frame\" x=\"" + coordinate(frame.left) + "\" y=\"" + coordinate(frame.top) +
           "\" width=\"" + coordinate(frame.width) + "\" height=\"" + coordinate(frame.height) +
           "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    out += "<path class=\"ticks\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"";
    if (withLocations) {
        for (const AxisTick& tick : xAxis.ticks) {
            out += 'M' + coordinate(xPixel(frame, xAxis, tick.value)) + ',' + coordinate(frame.bottom()) + 'v' +
                   coordinate(tickLength);
        }
    }
    for (const AxisTick& tick : yAxis.ticks) {
        out += 'M' + coordinate(frame.left) + ',' + coordinate(yPixel(frame, yAxis, tick.value)) + 'h' +
               coordinate(-tickLength);
    }
    out += "\"/>\n";

    if (withLocations) {
        out += "<g class=\"x-ticks\" text-anchor=\"middle\">\n";
        for (const AxisTick& tick : xAxis.ticks) {
            appendText(out, xPixel(frame, xAxis, tick.value), frame.bottom() + xLabelBelow, "", tick.label);
        }
        out += "</g>\n";
    }
    out += "<g class=\"y-ticks\" text-anchor=\"end\">\n";
    // dy centres the digits on the tick, so y is the tick's own position.
    for (const AxisTick& tick : yAxis.ticks) {
        appendText(out, frame.left - yLabelGap, yPixel(frame, yAxis, tick.value), "dy=\"0.35em\"", tick.label);
    }
    out += "</g>\n";

    if (withLocations) {
        appendText(out, frame.left + frame.width / 2, frame.bottom() + xTitleBelow,
                   "class=\"axis-title\" text-anchor=\"middle\" font-size=\"13\"", "Location along the pipe (m)");
    }
    const std::string middle = coordinate(frame.top + frame.height / 2);
    const std::string rotation = "class=\"axis-title\" text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 " +
                                 coordinate(yTitleX) + ' ' + middle + ")\"";
    appendText(out, yTitleX, frame.top + frame.height / 2, rotation, yTitle);
}

struct LegendEntry {
    const LineStyle* style;
    std::string text;
    std::string_view textClass = {};  // empty: none
};

// Entries side by side above the frame, each a short stretch of its line.
void appendLegend(std::string& out, const Frame& frame, const std::vector<LegendEntry>& entries) {
    constexpr double entryWidth = 330;
    constexpr double sampleLength = 34;
    out += "<g class=\"legend\">\n";
    double x = frame.left;
    const double baseline = frame.top - legendAbove;
    for (const LegendEntry& entry : entries) {
        out += "<path class=\"legend-line " + std::string(entry.style->cssClass) + '"';
        appendStroke(out, *entry.style);
        out += " d=\"M" + coordinate(x) + ',' + coordinate(baseline - 4) + 'h' + coordinate(sampleLength) +
               "\"/>\n";
        const std::string attributes = entry.textClass.empty() ? "" : "class=\"" + std::string(entry.textClass) + '"';
        appendText(out, x + sampleLength + 6, baseline, attributes, entry.text);
        x += entryWidth;
    }
    out += "</g>\n";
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
    appendAxes(out, frame, locations, values, panel.yTitle, last);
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
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(pageWidth) +
           "\" height=\"" + std::to_string(pageHeight) + "\" viewBox=\"0 0 " + std::to_string(pageWidth) + ' ' +
           std::to_string(pageHeight) +
           "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif\" font-size=\"12\""
           " fill=\"#111111\">\n";
    out += "<title>";
    appendEscaped(out, title);
    out += "</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    appendText(out, pageWidth / 2.0, 30, "class=\"title\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\"",
               title);
    for (std::size_t k = 0; k < panels.size(); ++k) {
        appendPanel(out, panels[k], frameOf(k, panels.size()), locations, k + 1 == panels.size());
    }
    out += "</svg>\n";
    return out;
}

}  // namespace pelnar::report
