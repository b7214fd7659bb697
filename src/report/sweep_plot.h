#pragma once

#include <optional>
#include <span>
#include <string>

namespace pelnar::report {

// One case of a sweep, in the table's order.
struct SweepPoint {
    double value;                             // the varied value, in the key's SI unit
    std::optional<double> outletTemperature;  // °C; none where the case stopped or failed
    std::optional<double> heatToMedium;       // W; none where the case stopped or failed
};

struct SweepLabels {
    std::string key;        // the varied key, e.g. "layers.2.thickness"
    std::string unit;       // its SI unit as the case file spells it: "m", "degC", "m3/s", "1" for a factor
    std::string caseTitle;  // may be empty
};

// A standalone 800 × 600 SVG 1.1 document in the style of renderProfilePlot:
// the outlet temperature above the heat to the medium, both against the
// varied value on one shared axis. The cases are drawn in ascending order of
// value (equal values in table order), each marked, and consecutive cases
// with a figure are joined; a case without one breaks the line and is marked
// by a cross at its value at the foot of the panel, with a legend note. A
// panel without any figure keeps its axes and says so. A value that is not
// finite has no place on the axis and is left out; a figure that is not
// finite counts as none. Byte for byte the same for the same input; under
// 1 MB for any number of cases, since beyond one case per pixel column each
// column draws only its lowest and highest figure. Safe under the invalid,
// divide-by-zero and overflow traps.
std::string renderSweepPlot(std::span<const SweepPoint> points, const SweepLabels& labels);

}  // namespace pelnar::report
