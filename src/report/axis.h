#pragma once

#include <string>
#include <vector>

namespace pelnar::report {

struct AxisTick {
    double value;
    std::string label;  // the value written exactly (a round value from its integer digits)
};

// An axis from `low` to `high` (low < high) and its labelled ticks, in order.
// Every operation here is safe under the invalid, divide-by-zero and overflow
// traps for any finite input.
struct Axis {
    double low;
    double high;
    std::vector<AxisTick> ticks;
};

// The most ticks a value axis takes unless told fewer.
inline constexpr int mostValueTicks = 8;

// Whether data from `lowest` to `highest` is too flat for a scale of its own:
// a span below a millionth of its magnitude (a constant, or values that differ
// only by the rounding of single-precision results) or next to nothing.
bool isFlat(double lowest, double highest);

// A value axis for data from `lowest` to `highest` (finite, lowest <= highest):
// ticks at the multiples of a 1, 2 or 5 × 10^k step that enclose the data (the
// first at or below `lowest`, the last at or above `highest`), about six and at
// most `mostTicks` (from 3) of them, and the axis a twentieth of the ticks'
// span beyond them, so that a line on the outer tick stays off the frame. Flat
// data is shown on the middle value ± a round amount. Data so near the largest
// doubles that no round tick encloses it gets an axis from `lowest` to
// `highest` with both ends labelled.
Axis valueAxis(double lowest, double highest, int mostTicks = mostValueTicks);

// The location axis from 0 to `end` exactly (an end that is not positive, a
// single node, gives 0 to 1): round ticks on it and a tick at the end, labelled
// with as many more decimals as it needs; a round tick nearer the end than half
// a step gives way to it.
Axis locationAxis(double end);

// Where `value` (clamped to the axis) lies: 0 at low, 1 at high.
double axisFraction(const Axis& axis, double value);

}  // namespace pelnar::report
