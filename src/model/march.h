#pragma once

#include <span>

#include "model/run_state.h"

namespace pelnar {

// What the march reads.
struct MarchInputs {
    double elementLength;
    double massFlowRate;
    double specificHeat;  // the single-precision specific heat, widened
    std::span<const double> ambient;
    std::span<const double> resistance;
};
MarchInputs marchInputsOf(const RunState& state);

// The denominator of the march's step over an element, as the step forms it:
// the step takes (T - ambient) / denominator off the upstream temperature T.
inline double stepDenominator(double resistance, double elementLength, double massFlowRate, double specificHeat) {
    return resistance / elementLength * massFlowRate * specificHeat;
}

// The fluid temperature marched explicitly from the inlet into
// `temperature`, with every value taken at the upstream node of each
// element. A step whose denominator is below 1 would carry the fluid past the
// medium's temperature: before the first step, the first such step stops the
// run.
void marchTemperature(const MarchInputs& in, float inletTemperature, std::span<double> temperature);

// The statistics, then the march, as if they ran in that order on this
// thread. Neither reads what the other writes, so on a long pipe the march
// runs meanwhile on a second thread with the traps held; should a trapped
// flag have been raised there, or a step be unstable, it runs again after the
// statistics, where the trap or the stop then acts as it would have.
Statistics computeStatisticsAndMarch(std::span<const double> coefficients, double coefficientSum,
                                     const MarchInputs& in, float inletTemperature, std::span<double> temperature);

}  // namespace pelnar
