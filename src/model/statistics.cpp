#include "model/statistics.h"

#include "numeric/checked_math.h"

namespace pelnar {

namespace {

template <bool wide>
Statistics statisticsOf(std::span<const double> coefficients, double coefficientSum) {
    const double nodes = static_cast<double>(coefficients.size());
    Statistics statistics;
    statistics.meanCoefficient = static_cast<float>(coefficientSum / nodes);
    const double mean = statistics.meanCoefficient;
    // The sum is held here, so that each of its steps, which waits on the
    // one before, does not also wait on memory.
    double squareSum = 0.0;
    const double* const coefficient = coefficients.data();
    const auto last = static_cast<std::int64_t>(coefficients.size()) - 1;
    for (std::int64_t node = 0; node <= last; ++node) {
        squareSum = addToSum<wide>(squareSum, realPower(coefficient[node] - mean, 2.0));
    }
    statistics.coefficientDeviation = static_cast<float>(mathSqrt(squareSum / nodes));
    return statistics;
}

}  // namespace

Statistics computeStatistics(std::span<const double> coefficients, double coefficientSum) {
    if (wideStatistics(static_cast<std::int64_t>(coefficients.size()))) {
        return statisticsOf<true>(coefficients, coefficientSum);
    }
    return statisticsOf<false>(coefficients, coefficientSum);
}

}  // namespace pelnar
