#pragma once

// What the plots of report/ draw with, so that they share one look: the
// 800 × 600 page, the frames stacked on it, the axes, ticks, grid, lines and
// legends, and the numbers written into the markup. For report/ alone.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/axis.h"

namespace pelnar::report::drawing {

// ---- Layout, in pixels of the 800 × 600 view --------------------------------

inline constexpr int pageWidth = 800;
inline constexpr int pageHeight = 600;

struct Frame {
    double left;
    double top;
    double width;
    double height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// One pixel column per plot column: a line of more points than columns is
// drawn by column (see Bin).
inline constexpr std::size_t plotColumns = 680;
inline constexpr double plotLeft = 90;
inline constexpr double plotWidth = static_cast<double>(plotColumns);

// Frame `index` of `count` stacked from the title down to the shared
// horizontal axis, each with room for its legend above it.
Frame frameOf(std::size_t index, std::size_t count);

// The most ticks a value axis of this frame takes, so that its labels stay apart.
int mostTicksFor(const Frame& frame);

// ---- Style ------------------------------------------------------------------

struct LineStyle {
    std::string_view cssClass;
    std::string_view colour;
    std::string_view dashes;  // empty: solid
};

// Colours that stay apart for colour-blind readers and in grey print; each
// plot pairs them with dash patterns that tell its lines apart without colour.
namespace colours {
inline constexpr std::string_view blue = "#0b4f9c";
inline constexpr std::string_view orange = "#c2410c";
inline constexpr std::string_view green = "#1a7f3c";
inline constexpr std::string_view purple = "#a23a7e";
inline constexpr std::string_view ink = "#111111";  // the text's own colour
}  // namespace colours

// ---- Numbers ----------------------------------------------------------------

// Coordinates with one decimal: a tenth of a pixel, locale-free.
void appendCoordinate(std::string& out, double value);
std::string coordinate(double value);

double yPixel(const Frame& frame, const Axis& axis, double value);
double xPixel(const Frame& frame, const Axis& axis, double value);

// ---- Lines --------------------------------------------------------------------

// What one plot column (or one point, when there are fewer points than
// columns) draws: its lowest and highest value, in the order the points
// reach them.
struct Bin {
    double x;  // pixel
    double low;
    double high;
    bool lowFirst;
};

// The stroke attributes of a line of this style.
void appendStroke(std::string& out, const LineStyle& style);

// A polyline through the bins (at least one), class "series <style>".
void appendPolyline(std::string& out, std::span<const Bin> bins, const Frame& frame, const Axis& axis,
                    const LineStyle& style);

// ---- Text, axes, legends ------------------------------------------------------

void appendText(std::string& out, double x, double y, std::string_view attributes, std::string_view text);

void appendGrid(std::string& out, const Frame& frame, const Axis& xAxis, const Axis& yAxis);

// The frame and its value axis; under the last panel (a non-empty `xTitle`)
// also the horizontal axis that all panels share.
void appendAxes(std::string& out, const Frame& frame, const Axis& xAxis, const Axis& yAxis, std::string_view yTitle,
                std::string_view xTitle);

enum class LegendSample { line, cross };

struct LegendEntry {
    const LineStyle* style;
    std::string text;
    std::string_view textClass = {};  // empty: none
    LegendSample sample = LegendSample::line;
};

// A cross centred on (x, y), as a path's subpath: a case marked on an axis.
void appendCross(std::string& out, double x, double y);

// Entries side by side above the frame, each after a sample of its line.
void appendLegend(std::string& out, const Frame& frame, const std::vector<LegendEntry>& entries);

// ---- The document -------------------------------------------------------------

// The XML declaration, the root element with the page's size and fonts, the
// document's title (`title`, what a browser shows for the file), the white
// page and the title drawn above the panels (`heading`).
void appendDocumentStart(std::string& out, std::string_view title, std::string_view heading);
void appendDocumentEnd(std::string& out);

}  // namespace pelnar::report::drawing
