#pragma once

#include <span>
#include <string>

namespace pelnar::report {

struct ProfileSeries {
    std::span<const double> fluidTemperature;    // node 0..N
    std::span<const double> ambientTemperature;  // node 0..N
    std::span<const double> coefficient;         // node 0..N, overall coefficient per unit length
    double elementLength;                        // node i lies at i * elementLength along the pipe
    // Node 0..N, the medium's velocity across the pipe. Empty, or the same at
    // every node: no velocity panel. Last, with a default, so that a series
    // given without it reads as before.
    std::span<const double> ambientVelocity{};
};

struct PlotLabels {
    std::string fluidName;
    std::string mediumName;
};

// A standalone 800 × 600 SVG 1.1 document of panels stacked along one location
// axis: the fluid and ambient temperatures; the fluid temperature alone, on its
// own axis with its change stated, when that change is too small to read
// beside the ambient; the overall coefficient; the ambient velocity, when it
// varies along the pipe. Every value axis has round ticks that enclose its data.
// Byte for byte the same for the same input; under 1 MB for any node count,
// since beyond one node per pixel column each column draws only its lowest
// and highest value. Safe under the invalid, divide-by-zero and overflow traps.
std::string renderProfilePlot(const ProfileSeries& series, const PlotLabels& labels);

}  // namespace pelnar::report
