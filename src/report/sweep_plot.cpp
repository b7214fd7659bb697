#include "report/sweep_plot.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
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

// A solid and a dashed line, as the profile plot draws the fluid and the
// ambient; the crosses of the cases without figures in the text's colour,
// apart from both.
constexpr LineStyle outletStyle{"outlet", colours::blue, ""};
constexpr LineStyle heatStyle{"heat", colours::orange, "9 5"};
constexpr LineStyle failedStyle{"failed", colours::ink, ""};

constexpr double markerRadius = 3;
// A value axis keeps its data a twenty-second of the frame's height (10 px
// and more) above the frame's bottom: the crosses there stay clear of it.
constexpr double crossAboveBottom = 6;

// The heading stays within the page: at most this many characters, the key
// cut short first beyond its own share, then the case's title.
constexpr std::size_t mostHeadingCharacters = 72;
constexpr std::size_t mostKeyCharacters = 32;
constexpr std::string_view sweepOf = ": sweep of ";

// ---- Texts --------------------------------------------------------------------

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters as code points of valid UTF-8, which cleaned text is.
std::size_t charactersOf(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

// Cleaned text cut after `most` characters, an ellipsis ending what was cut.
std::string clipped(std::string text, std::size_t most) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuationByte(text[i])) continue;
        if (characters == most) {
            text.resize(i);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
            return text + "…";
        }
        ++characters;
    }
    return text;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A unit as the axis titles write theirs: "degC" as °C, "m3/s" as m³/s,
// "W/(m K)" as W/(m·K); a factor ("1") has none.
std::string unitText(std::string_view unit) {
    const std::string text = cleanName(unit, "");
    if (text == "1") return "";
    if (text == "degC") return "°C";
    if (text == "degree") return "°";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool power = (c == '2' || c == '3') && i > 0 && isAsciiLetter(text[i - 1]) &&
                           (i + 1 == text.size() || text[i + 1] < '0' || text[i + 1] > '9');
        if (power) {
            out += c == '2' ? "²" : "³";
        } else if (c == ' ') {
            out += "·";
        } else {
            out += c;
        }
    }
    return out;
}

std::string casesText(std::size_t count) { return std::to_string(count) + (count == 1 ? " case" : " cases"); }

// ---- The cases in order -----------------------------------------------------------

// The cases with a place on the axis, in ascending order of value; cases of
// equal value keep the table's order. Values are compared only once known
// finite.
std::vector<const SweepPoint*> inValueOrder(std::span<const SweepPoint> points) {
    std::vector<const SweepPoint*> ordered;
    ordered.reserve(points.size());
    for (const SweepPoint& point : points) {
        if (std::isfinite(point.value)) ordered.push_back(&point);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SweepPoint* a, const SweepPoint* b) { return a->value < b->value; });
    return ordered;
}

// Varied values are often sums of a step (0.01 + 5 × 0.01 is 0.060000000000000005):
// ends this close within their span to a round value are taken as that value,
// rather than adding a tick beyond it. The axis still reaches past them by its
// margin of a twentieth of its ticks' span.
constexpr double roundingShare = 1e-9;

// The axis of the varied value; without cases, the axis of a flat zero.
Axis axisOfValues(const std::vector<const SweepPoint*>& ordered) {
    if (ordered.empty()) return valueAxis(0.0, 0.0);
    const double lowest = ordered.front()->value;
    const double highest = ordered.back()->value;
    if (isFlat(lowest, highest)) return valueAxis(lowest, highest);
    // Half the span, without overflow; the share keeps the ends in order.
    const double rounding = (highest / 2 - lowest / 2) * (2 * roundingShare);
    return valueAxis(lowest + rounding, highest - rounding);
}

using Figure = std::optional<double> SweepPoint::*;

// A figure that is not finite (never expected) is drawn as none.
std::optional<double> figureOf(const SweepPoint& point, Figure figure) {
    const std::optional<double>& value = point.*figure;
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

// One panel's figures as drawn: stretches of consecutive cases with a figure,
// and where the cases without one lie, each place once.
struct PanelSeries {
    std::vector<std::vector<Bin>> runs;
    std::vector<double> missingAt;  // pixel x
    std::size_t missing = 0;        // cases without a figure
};

void widenBin(Bin& bin, double value) {
    if (value < bin.low) {
        bin.low = value;
        bin.lowFirst = false;
    }
    if (value > bin.high) {
        bin.high = value;
        bin.lowFirst = true;
    }
}

// Each case lies at its own value while there are no more cases than pixel
// columns. Beyond, each column is one bin at its centre, joined to the next
// unless a case without a figure lies between them; what lies within one
// column, gaps included, is too narrow to tell apart. So a panel draws at
// most one bin, marker and cross per column, whatever the number of cases.
PanelSeries seriesOf(const std::vector<const SweepPoint*>& ordered, Figure figure, const Frame& frame,
                     const Axis& values) {
    const bool byColumn = ordered.size() > plotColumns;
    PanelSeries series;
    bool broken = true;  // the next figure starts a stretch of its own
    std::size_t binColumn = 0;
    for (const SweepPoint* point : ordered) {
        const double fraction = axisFraction(values, point->value);
        const std::size_t column = std::min(plotColumns - 1, static_cast<std::size_t>(fraction * plotWidth));
        const double x = byColumn ? plotLeft + static_cast<double>(column) + 0.5 : xPixel(frame, values, point->value);
        const auto value = figureOf(*point, figure);
        if (!value) {
            ++series.missing;
            if (series.missingAt.empty() || series.missingAt.back() != x) series.missingAt.push_back(x);
            broken = true;
            continue;
        }
        if (byColumn && !series.runs.empty() && binColumn == column) {
            widenBin(series.runs.back().back(), *value);
        } else {
            if (broken) series.runs.emplace_back();
            series.runs.back().push_back({x, *value, *value, true});
            binColumn = column;
        }
        broken = false;
    }
    return series;
}

// The figures' axis; a panel without any has no ticks.
Axis axisOfFigures(const PanelSeries& series, const Frame& frame) {
    std::optional<double> lowest;
    std::optional<double> highest;
    for (const auto& run : series.runs) {
        for (const Bin& bin : run) {
            lowest = lowest ? std::min(*lowest, bin.low) : bin.low;
            highest = highest ? std::max(*highest, bin.high) : bin.high;
        }
    }
    if (!lowest || !highest) return {0.0, 1.0, {}};
    return valueAxis(*lowest, *highest, mostTicksFor(frame));
}

// ---- Drawing ------------------------------------------------------------------

// A bin shows as a stroke only when it spans some height.
bool showsAsStroke(const std::vector<Bin>& run) { return run.size() > 1 || run.front().low < run.front().high; }

// Every case is marked while each lies at its own value; beyond, a column's
// bin is marked only where nothing else would show it.
void appendMarkers(std::string& out, const PanelSeries& series, bool byColumn, const Frame& frame, const Axis& axis,
                   const LineStyle& style) {
    std::string markers;
    for (const auto& run : series.runs) {
        if (byColumn && showsAsStroke(run)) continue;
        for (const Bin& bin : run) {
            markers += "<circle cx=\"" + coordinate(bin.x) + "\" cy=\"" + coordinate(yPixel(frame, axis, bin.low)) +
                       "\" r=\"" + coordinate(markerRadius) + "\"/>\n";
        }
    }
    if (markers.empty()) return;
    out += "<g class=\"markers ";
    out += style.cssClass;
    out += "\" fill=\"";
    out += style.colour;
    out += "\">\n" + markers + "</g>\n";
}

void appendCrosses(std::string& out, const PanelSeries& series, const Frame& frame) {
    if (series.missingAt.empty()) return;
    out += "<path class=\"";
    out += failedStyle.cssClass;
    out += "\" fill=\"none\" stroke=\"";
    out += failedStyle.colour;
    out += "\" stroke-width=\"1.5\" d=\"";
    for (const double x : series.missingAt) appendCross(out, x, frame.bottom() - crossAboveBottom);
    out += "\"/>\n";
}

struct SweepPanel {
    std::string_view cssClass;
    std::string_view yTitle;
    std::string_view legend;
    const LineStyle* style;
    Figure figure;
};

void appendSweepPanel(std::string& out, const SweepPanel& panel, const std::vector<const SweepPoint*>& ordered,
                      const Frame& frame, const Axis& values, std::string_view valuesTitle) {
    const PanelSeries series = seriesOf(ordered, panel.figure, frame, values);
    const Axis figures = axisOfFigures(series, frame);
    out += "<g class=\"panel ";
    out += panel.cssClass;
    out += "\">\n";
    appendGrid(out, frame, values, figures);
    for (const auto& run : series.runs) {
        if (showsAsStroke(run)) appendPolyline(out, run, frame, figures, *panel.style);
    }
    appendMarkers(out, series, ordered.size() > plotColumns, frame, figures, *panel.style);
    appendCrosses(out, series, frame);
    if (series.runs.empty()) {
        appendText(out, frame.left + frame.width / 2, frame.top + frame.height / 2,
                   "class=\"note\" text-anchor=\"middle\" font-size=\"13\"", "No case ended normally");
    }
    appendAxes(out, frame, values, figures, panel.yTitle, valuesTitle);
    std::vector<LegendEntry> legend{{panel.style, std::string(panel.legend)}};
    if (series.missing > 0) {
        legend.push_back({&failedStyle,
                          "Stopped or failed: " + std::to_string(series.missing) + " of " + casesText(ordered.size()),
                          "note", LegendSample::cross});
    }
    appendLegend(out, frame, legend);
    out += "</g>\n";
}

}  // namespace

std::string renderSweepPlot(std::span<const SweepPoint> points, const SweepLabels& labels) {
    const std::string key = cleanName(labels.key, "the varied value");
    const std::string caseTitle = cleanName(labels.caseTitle, "");
    const std::string shownKey = clipped(key, mostKeyCharacters);
    const std::size_t titleShare = mostHeadingCharacters - sweepOf.size() - charactersOf(shownKey);
    const std::string heading = caseTitle.empty() ? "Sweep of " + shownKey
                                                  : clipped(caseTitle, titleShare) + std::string(sweepOf) + shownKey;
    const std::string title = (caseTitle.empty() ? "Outlet temperature" : caseTitle + ": outlet temperature") +
                              " and heat to the medium against " + key;
    const std::string unit = unitText(labels.unit);
    const std::string valuesTitle = unit.empty() ? shownKey : shownKey + " (" + unit + ")";

    const auto ordered = inValueOrder(points);
    const Axis values = axisOfValues(ordered);
    const SweepPanel panels[] = {
        {"outlet", "Outlet temperature (°C)", "Outlet temperature of the fluid", &outletStyle,
         &SweepPoint::outletTemperature},
        {"heat", "Heat to the medium (W)", "Heat to the medium", &heatStyle, &SweepPoint::heatToMedium},
    };

    std::string out;
    out.reserve(64 * 1024);
    appendDocumentStart(out, title, heading);
    constexpr std::size_t panelCount = std::size(panels);
    for (std::size_t k = 0; k < panelCount; ++k) {
        appendSweepPanel(out, panels[k], ordered, frameOf(k, panelCount), values,
                         k + 1 == panelCount ? std::string_view(valuesTitle) : std::string_view());
    }
    appendDocumentEnd(out);
    return out;
}

}  // namespace pelnar::report
