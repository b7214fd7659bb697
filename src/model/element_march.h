#pragma once

#include <cstdint>
#include <future>

#include "model/run_state.h"

namespace pelnar {

// From this many elements on, the running sum of the coefficients and the
// sum of squares are held in double: over hundreds of thousands of nodes a
// single-precision sum loses whole percents of the mean.
inline constexpr std::int32_t wideStatisticsElements = 65536;

// The medium's Prandtl number, then per node the outer term, the inner term
// and the layer terms summed in this order into the resistance per unit
// length, its reciprocal as the node's coefficient, and the running sum of
// the coefficients; also the range of the outer Reynolds number. A node
// without forced convection stops the run there.
void computeElementCoefficients(RunState& state);

// Mean and population standard deviation of the node coefficients.
void computeStatistics(RunState& state);

// Mass flow rate, and the fluid temperature marched explicitly from the inlet
// with every value taken at the upstream node of each element, into
// state.fluidTemperature. A step whose denominator is below 1 would carry the
// fluid past the medium's temperature: before the first step, the first such
// step stops the run.
void marchTemperature(RunState& state);

// The statistics, then the march, as if they ran in that order on this
// thread. Neither reads what the other writes, so on a long pipe the march
// runs meanwhile on a second thread with the traps held; should a trapped
// flag have been raised there, or a step be unstable, it runs again after the
// statistics, where the trap or the stop then acts as it would have.
void computeStatisticsAndMarch(RunState& state);

// The denominator of the march's step over an element, as the step forms it:
// the step takes (T - ambient) / denominator off the upstream temperature T.
inline double stepDenominator(double resistance, double elementLength, double massFlowRate, double specificHeat) {
    return resistance / elementLength * massFlowRate * specificHeat;
}

}  // namespace pelnar
