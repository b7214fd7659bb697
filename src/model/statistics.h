#pragma once

#include <cstdint>
#include <span>

#include "model/run_state.h"

namespace pelnar {

// From this many elements on, the running sum of the coefficients and the
// sum of squares are held in double: over hundreds of thousands of nodes a
// single-precision sum loses whole percents of the mean.
inline constexpr std::int32_t wideStatisticsElements = 65536;

inline bool wideStatistics(std::int64_t nodes) { return nodes - 1 >= wideStatisticsElements; }

// One addition to a sum of the statistics: rounded to single precision up to
// wideStatisticsElements elements, kept in double beyond.
template <bool wide>
double addToSum(double sum, double term) {
    const double added = term + sum;
    if constexpr (wide) {
        return added;
    } else {
        return static_cast<double>(static_cast<float>(added));
    }
}

// Mean and population standard deviation of the node coefficients, from
// their running sum as the coefficient step formed it.
Statistics computeStatistics(std::span<const double> coefficients, double coefficientSum);

}  // namespace pelnar
