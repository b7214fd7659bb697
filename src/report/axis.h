#pragma once

#include <string>
#include <vector>

namespace pelnar::report {

struct AxisTick {
    double value;
    std::string label;  // the round value written exactly, from its integer digits
};

// An axis from `low` to `high` (low < high) with ticks at the multiples of a
// 1, 2 or 5 × 10^k step that lie on it, about six of them.
// Every operation here is safe under the invalid, divide-by-zero and overflow
// traps for any finite input.
struct Axis {
    double low;
    double high;
    std::vector<AxisTick> ticks;
};

// A value axis for data from `lowest` to `highest` (finite, lowest <= highest),
// padded by a twentieth of the data's span at each end. Data whose span is
// below a millionth of its magnitude (a constant, or values that differ only by
// rounding) gets an axis widened to the middle value ± a round amount.
Axis valueAxis(double lowest, double highest);

// The location axis from 0 to `end` exactly; an end that is not positive (a
// single node) gives 0 to 1.
Axis locationAxis(double end);

// Where `value` (clamped to the axis) lies: 0 at low, 1 at high.
double axisFraction(const Axis& axis, double value);

}  // namespace pelnar::report
