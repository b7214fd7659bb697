#pragma once

#include <span>
#include <string>

namespace pelnar::report {

struct ProfileSeries {
    std::span<const double> fluidTemperature;    // node 0..N
    std::span<const double> ambientTemperature;  // node 0..N
    std::span<const double> coefficient;         // node 0..N, overall coefficient per unit length
    double elementLength;                        // node i lies at i * elementLength along the pipe
};

struct PlotLabels {
    std::string fluidName;
    std::string mediumName;
};

// A standalone 800 × 600 SVG 1.1 document: the fluid and ambient temperatures
// (upper panel) and the overall coefficient (lower panel) along the pipe.
// Byte for byte the same for the same input; under 1 MB for any node count,
// since beyond one node per pixel column each column draws only its lowest
// and highest value. Safe under the invalid, divide-by-zero and overflow traps.
std::string renderProfilePlot(const ProfileSeries& series, const PlotLabels& labels);

}  // namespace pelnar::report
