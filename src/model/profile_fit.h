#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "model/run_state.h"

namespace pelnar {

// Where the nodes lie on the tables' axis: node i lies i * elementLength
// along the pipe, its coordinate accumulated node by node with the step
// cosDegrees(layoutAngle) * elementLength.
struct ProfileLayout {
    double layoutAngle = 0.0;
    double elementLength = 0.0;
    std::int32_t elementCount = 0;
};

// Smooths the table (positions, values) by the least-squares polynomial of
// `degree` and evaluates it at the nodes 0..elementCount into nodeValues.
// Node 0 holds the constant coefficient itself. A node beyond the table
// (beyondTable) stops the run with the out-of-medium message, the nodes
// before it written. `onSingularMatrix` is called for a matrix with a row of
// zeros, before the solve divides by zero.
//
// The caller guarantees 0 <= degree < positions.size() and nodeValues
// holding elementCount + 1 entries.
ProfileFit fitProfile(const ProfileLayout& layout, std::int32_t degree, std::span<const double> positions,
                      std::span<const double> values, std::span<double> nodeValues,
                      const std::function<void()>& onSingularMatrix);

// The step of the nodes along the tables' axis: the extended-precision
// cosine times the element length, rounded once.
double layoutStep(double layoutAngle, double elementLength);

// The largest table position, the first of equal ones.
double largestTablePosition(std::span<const double> positions);

// Whether node `node` (1..elementCount), at `coordinate` on the table axis,
// lies beyond the table: past its largest position by more than the rounding
// that accumulating the node's coordinate can carry, (node + 2) spacings of
// doubles at the coordinate.
bool beyondTable(double coordinate, std::int64_t node, double largestPosition);

}  // namespace pelnar
