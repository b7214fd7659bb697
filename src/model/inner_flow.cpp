#include "model/inner_flow.h"

#include <cmath>
#include <string_view>

#include "numeric/checked_math.h"
#include "app/stop.h"

namespace pelnar {

namespace {

constexpr std::string_view flowParametersMessage = "Error in inner flow parameters";
// One text item; the console shows it split after its 79th character.
constexpr std::string_view divergenceMessage =
    "Divergence in internal friction factor.               \t\t\t\tCheck innermost surface parameters";
static_assert(divergenceMessage.size() == 92);
constexpr std::string_view nusseltRangeMessage = "Inner flow is out of Nusselt Number valid range";

// Every decimal constant enters at its single-precision value.
constexpr double laminarLimit = 2300.0;
constexpr double laminarFactor = static_cast<double>(0.065F);
constexpr double laminarExponent = static_cast<double>(0.667F);
constexpr double laminarScale = static_cast<double>(0.04F);
constexpr double laminarBase = static_cast<double>(3.66F);
constexpr double toleranceValue = static_cast<double>(1e-5F);
constexpr double startExponent = static_cast<double>(0.9F);
constexpr double startFactor = static_cast<double>(5.74F);
constexpr double roughnessDivisor = static_cast<double>(3.7F);
constexpr double iterationFactor = static_cast<double>(2.51F);
constexpr std::int32_t iterationLimit = 100;
constexpr double turbulentUpperLimit = 5000000.0;
constexpr double turbulentOffset = 1000.0;
constexpr double turbulentScale = static_cast<double>(12.7F);
constexpr double turbulentExponent = static_cast<double>(0.6667F);

// Hausen-type developing laminar flow.
double laminarNusselt(const RunState& state) {
    const double prandtl = state.innerPrandtl;
    const double g = state.innerDiameter * state.innerReynolds * prandtl / state.pipeLength;
    const double numerator = state.innerDiameter * state.innerReynolds * prandtl * laminarFactor / state.pipeLength;
    return numerator / (realPower(g, laminarExponent) * laminarScale + 1.0) + laminarBase;
}

// The Darcy friction factor: the explicit start value, then the implicit
// relation iterated until one step changes it by less than the tolerance.
void iterateFriction(RunState& state, RecordWriter& writer) {
    state.frictionTolerance = toleranceValue;
    state.frictionIterations = 0;
    state.previousFriction = frictionStartValue(state);
    for (;;) {
        state.frictionFactor = frictionStep(state, state.previousFriction);
        state.frictionChange = std::fabs(state.frictionFactor - state.previousFriction);
        // Convergence is tested before the step is counted, so the last
        // allowed evaluation may still converge.
        if (state.frictionChange < state.frictionTolerance) return;
        state.previousFriction = state.frictionFactor;
        state.frictionIterations = state.frictionIterations + 1;
        if (state.frictionIterations >= iterationLimit) fatalStop(writer, divergenceMessage);
    }
}

// Gnielinski, with the denominator in the order bracket, root, factor, one.
double turbulentNusselt(const RunState& state) {
    const double prandtl = state.innerPrandtl;
    const double eighth = state.frictionFactor / 8.0;
    const double numerator = eighth * (state.innerReynolds - turbulentOffset) * prandtl;
    const double denominator =
        (realPower(prandtl, turbulentExponent) - 1.0) * mathSqrt(eighth) * turbulentScale + 1.0;
    return numerator / denominator;
}

}  // namespace

double frictionStartValue(const RunState& state) {
    const double sum = startFactor / realPower(state.innerReynolds, startExponent) +
                       state.roughness / state.innerDiameter / roughnessDivisor;
    return realPower(-(2.0 * mathLog10(sum)), -2.0);
}

double frictionStep(const RunState& state, double previous) {
    const double sum = iterationFactor / state.innerReynolds / mathSqrt(previous) +
                       state.roughness / state.innerDiameter / roughnessDivisor;
    return realPower(2.0 * mathLog10(sum), -2.0);
}

void computeInnerFlow(RunState& state, RecordWriter& writer) {
    state.innerPrandtl =
        static_cast<float>(static_cast<double>(state.innerSpecificHeat) * state.innerViscosity / state.innerConductivity);
    state.innerReynolds =
        (static_cast<double>(state.flowRate) * static_cast<double>(state.innerDensity) * 4.0) /
        (state.innerDiameter * state.innerViscosity * static_cast<double>(state.pi));

    if (state.innerReynolds > laminarLimit) {
        iterateFriction(state, writer);
        // Only after the iteration: a diverging iteration reports first.
        if (state.innerReynolds > turbulentUpperLimit) fatalStop(writer, nusseltRangeMessage);
        state.innerNusselt = turbulentNusselt(state);
    } else if (state.innerReynolds > 0.0) {
        state.innerNusselt = laminarNusselt(state);
    } else {
        fatalStop(writer, flowParametersMessage);
    }

    // The resistance term goes on from the coefficient before its rounding.
    const double coefficient = state.innerConductivity * state.innerNusselt / state.innerDiameter;
    state.innerCoefficient = static_cast<float>(coefficient);
    state.innerResistance = static_cast<float>(1.0 / (coefficient * 0.5 * state.innerDiameter));
}

}  // namespace pelnar
