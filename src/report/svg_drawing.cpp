/*
 * Gives the report plots their shared drawing steps, each appending SVG markup to a caller's
 * string. frameOf stacks the panels vertically. yPixel and xPixel map data values into a frame
 * through axisFraction. Every coordinate is written with one decimal by appendCoordinate. A
 * document is appendDocumentStart, then for each panel the grid, lines, axes and legend, then
 * appendDocumentEnd.
 */
#include "report/svg_drawing.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "report/xml_text.h"

namespace pelnar::report::drawing {

namespace {

// The panels share the space from the first frame's top to the last one's
// bottom, one horizontal axis labelled under the last.
constexpr double firstFrameTop = 64;
constexpr double lastFrameBottom = 540;
// With the title's baseline at 30, the first frame's top at 64 leaves room for its legend at 50.
constexpr double panelGap = 34;         // from a frame's bottom to the next one's top: the next legend
constexpr double legendAbove = 14;      // legend baseline above the frame
constexpr double tickLength = 5;
constexpr double xLabelBelow = 18;      // x tick label baseline below the frame
constexpr double xTitleBelow = 38;      // x axis title baseline below the frame
constexpr double yLabelGap = 8;         // y tick labels end this far left of the frame
constexpr double yTitleX = 18;
// mostTicksFor divides the ticks' share of the frame height by this value.
constexpr double leastTickGap = 20;     // y tick labels (12 px) at least this far apart
// A cross therefore covers 6 × 6 px.
constexpr double crossHalf = 3;         // a cross reaches this far from its centre each way

// Points are separated by a blank; the first follows the attribute's quote.
void appendPoint(std::string& out, double x, double y) {
    // out must already end in the points attribute's opening quote or in a previous point, so
    // back() always has a character. For example, the output reads `points="90.0,300.0` and then `
    // 91.0,280.0`.
    if (out.back() != '"') out += ' ';
    appendCoordinate(out, x);
    out += ',';
    appendCoordinate(out, y);
}

}  // namespace

// Height is (540 − 64 − 34·(count − 1)) / count, so count must be at least 1. With 3 panels each
// is 136 px tall, with tops at 64, 234 and 404; the last bottom is 540.
Frame frameOf(std::size_t index, std::size_t count) {
    const auto panels = static_cast<double>(count);
    const double height = (lastFrameBottom - firstFrameTop - panelGap * (panels - 1)) / panels;
    return {plotLeft, firstFrameTop + static_cast<double>(index) * (height + panelGap), plotWidth, height};
}

// A value axis spans its ticks and a twentieth of their span beyond each
// outer one, so the ticks take 10/11 of the frame's height.
int mostTicksFor(const Frame& frame) { return static_cast<int>(frame.height * 10 / 11 / leastTickGap) + 1; }

void appendCoordinate(std::string& out, double value) {
    char buffer[32];
    // Fixed notation, one decimal, with no locale decimal comma, so 123.456 is written "123.5".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    out.append(buffer, written.ptr);
}

std::string coordinate(double value) {
    std::string out;
    appendCoordinate(out, value);
    return out;
}

// SVG y grows downward, so the axis low maps to the frame bottom and high maps to the top. In a
// frame with top 64 and height 136, a fraction of 0.25 gives 200 − 34 = 166. Values off the axis
// are clamped and so stay in the frame.
double yPixel(const Frame& frame, const Axis& axis, double value) {
    return frame.bottom() - frame.height * axisFraction(axis, value);
}

double xPixel(const Frame& frame, const Axis& axis, double value) {
    return frame.left + frame.width * axisFraction(axis, value);
}

// Starts with a blank so it can follow the class attribute directly. The dash array is written
// only for non-empty dashes.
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

// A column's two extremes go in the order that joins the previous point with
// the shorter stroke (the points' own order for the first column).
void appendPolyline(std::string& out, std::span<const Bin> bins, const Frame& frame, const Axis& axis,
                    const LineStyle& style) {
    out += "<polyline class=\"series ";
    out += style.cssClass;
    out += '"';
    appendStroke(out, style);
    out += " points=\"";
    std::optional<double> previousY;
    for (const Bin& bin : bins) {
        const double lowY = yPixel(frame, axis, bin.low);
        const double highY = yPixel(frame, axis, bin.high);
        // A bin that is not strictly increasing, such as a single value or a NaN comparison, draws
        // one point and becomes the previous point.
        if (!(bin.low < bin.high)) {
            appendPoint(out, bin.x, lowY);
            previousY = lowY;
            continue;
        }
        // Ties go low first. For example, with the previous y at 100, low at 150 and high at 80,
        // the distances are 50 and 20, so 80 is drawn first, then 150, and 150 becomes the
        // previous point.
        const bool lowFirst =
            previousY ? std::fabs(*previousY - lowY) <= std::fabs(*previousY - highY) : bin.lowFirst;
        appendPoint(out, bin.x, lowFirst ? lowY : highY);
        appendPoint(out, bin.x, lowFirst ? highY : lowY);
        previousY = lowFirst ? highY : lowY;
    }
    out += "\"/>\n";
}

// Attributes go in raw and the text is escaped.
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

// One path holds every grid line: vertical lines at the x ticks over the frame's height and
// horizontal lines at the y ticks over its width. appendPanel draws it before the series, so the
// lines lie on top of it.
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

void appendAxes(std::string& out, const Frame& frame, const Axis& xAxis, const Axis& yAxis, std::string_view yTitle,
                std::string_view xTitle) {
    // An empty xTitle marks a panel above the last one. Such a panel gets no x ticks, labels or
    // title, but appendGrid still draws its vertical grid lines.
    const bool withXAxis = !xTitle.empty();
    out += "<rect class=\"frame\" x=\"" + coordinate(frame.left) + "\" y=\"" + coordinate(frame.top) +
           "\" width=\"" + coordinate(frame.width) + "\" height=\"" + coordinate(frame.height) +
           "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    out += "<path class=\"ticks\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"";
    if (withXAxis) {
        for (const AxisTick& tick : xAxis.ticks) {
            // Relative 'v' and 'h' make the ticks point outward: 5 px down from the bottom edge
            // and 5 px left of the left edge.
            out += 'M' + coordinate(xPixel(frame, xAxis, tick.value)) + ',' + coordinate(frame.bottom()) + 'v' +
                   coordinate(tickLength);
        }
    }
    for (const AxisTick& tick : yAxis.ticks) {
        out += 'M' + coordinate(frame.left) + ',' + coordinate(yPixel(frame, yAxis, tick.value)) + 'h' +
               coordinate(-tickLength);
    }
    out += "\"/>\n";

    if (withXAxis) {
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

    if (withXAxis) {
        appendText(out, frame.left + frame.width / 2, frame.bottom() + xTitleBelow,
                   "class=\"axis-title\" text-anchor=\"middle\" font-size=\"13\"", xTitle);
    }
    const std::string middle = coordinate(frame.top + frame.height / 2);
    // Rotates −90° about the label's own anchor at (18, frame middle), so the title reads bottom
    // to top and is centred on the frame's height.
    const std::string rotation = "class=\"axis-title\" text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 " +
                                 coordinate(yTitleX) + ' ' + middle + ")\"";
    appendText(out, yTitleX, frame.top + frame.height / 2, rotation, yTitle);
}

void appendCross(std::string& out, double x, double y) {
    // Starts at the upper-left corner and draws a diagonal to the lower right. It then moves 6 px
    // up to the upper right and draws the other diagonal to the lower left. Only the start point
    // is absolute.
    out += 'M' + coordinate(x - crossHalf) + ',' + coordinate(y - crossHalf) + 'l' + coordinate(2 * crossHalf) + ',' +
           coordinate(2 * crossHalf) + 'm' + coordinate(0) + ',' + coordinate(-2 * crossHalf) + 'l' +
           coordinate(-2 * crossHalf) + ',' + coordinate(2 * crossHalf);
}

// Each entry takes a fixed 330 px, counted from the frame's left edge. entry.style is
// dereferenced, so it must be non-null.
void appendLegend(std::string& out, const Frame& frame, const std::vector<LegendEntry>& entries) {
    constexpr double entryWidth = 330;
    constexpr double sampleLength = 34;
    out += "<g class=\"legend\">\n";
    double x = frame.left;
    const double baseline = frame.top - legendAbove;
    for (const LegendEntry& entry : entries) {
        if (entry.sample == LegendSample::cross) {
            out += "<path class=\"legend-cross " + std::string(entry.style->cssClass) + "\" fill=\"none\" stroke=\"";
            out += entry.style->colour;
            out += "\" stroke-width=\"1.5\" d=\"";
            // The sample sits 4 px above the baseline, near the middle of the 12 px text. The
            // label starts 6 px after the 34 px sample.
            appendCross(out, x + sampleLength / 2, baseline - 4);
            out += "\"/>\n";
        } else {
            out += "<path class=\"legend-line " + std::string(entry.style->cssClass) + '"';
            appendStroke(out, *entry.style);
            out += " d=\"M" + coordinate(x) + ',' + coordinate(baseline - 4) + 'h' + coordinate(sampleLength) +
                   "\"/>\n";
        }
        const std::string attributes = entry.textClass.empty() ? "" : "class=\"" + std::string(entry.textClass) + '"';
        appendText(out, x + sampleLength + 6, baseline, attributes, entry.text);
        x += entryWidth;
    }
    out += "</g>\n";
}

void appendDocumentStart(std::string& out, std::string_view title, std::string_view heading) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The root's fill is the ink colour so that text inherits it. Strokes and the grid set
    // fill="none" themselves.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(pageWidth) +
           "\" height=\"" + std::to_string(pageHeight) + "\" viewBox=\"0 0 " + std::to_string(pageWidth) + ' ' +
           std::to_string(pageHeight) +
           "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif\" font-size=\"12\""
           " fill=\"" + std::string(colours::ink) + "\">\n";
    out += "<title>";
    appendEscaped(out, title);
    out += "</title>\n";
    // The white rectangle comes first, so everything drawn later lies over an opaque page.
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    appendText(out, pageWidth / 2.0, 30, "class=\"title\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\"",
               heading);
}

// Closes the root element opened by appendDocumentStart, so it must be the last append.
void appendDocumentEnd(std::string& out) { out += "</svg>\n"; }

}  // namespace pelnar::report::drawing
