#include "model/inner_flow.h"

#include <cmath>

#include "numeric/checked_math.h"
#include "runtime/catalogue.h"
#include "runtime/stop.h"

namespace pelnar {

namespace {

// Every decimal constant enters at its single-precision value.
constexpr double laminarFactor = static_cast<double>(0.065F);
constexpr double laminarExponent = static_cast<double>(0.667F);
constexpr double laminarScale = static_cast<double>(0.04F);
constexpr double laminarBase = static_cast<double>(3.66F);
constexpr double frictionTolerance = static_cast<double>(1e-5F);
constexpr double startExponent = static_cast<double>(0.9F);
constexpr double startFactor = static_cast<double>(5.74F);
constexpr double roughnessDivisor = static_cast<double>(3.7F);
constexpr double iterationFactor = static_cast<double>(2.51F);
constexpr double turbulentOffset = 1000.0;
constexpr double turbulentScale = static_cast<double>(12.7F);
constexpr double turbulentExponent = static_cast<double>(0.6667F);

// Hausen-type developing laminar flow.
double laminarNusselt(const Pipe& pipe, const InnerFlow& flow) {
    const double prandtl = flow.prandtl;
    const double g = pipe.innerDiameter * flow.reynolds * prandtl / pipe.pipeLength;
    const double numerator = pipe.innerDiameter * flow.reynolds * prandtl * laminarFactor / pipe.pipeLength;
    return numerator / (realPower(g, laminarExponent) * laminarScale + 1.0) + laminarBase;
}

// The Darcy friction factor: the explicit start value, then the implicit
// relation iterated until one step changes it by less than the tolerance.
void iterateFriction(const Pipe& pipe, InnerFlow& flow) {
    flow.frictionIterations = 0;
    double previous = frictionStartValue(flow.reynolds, pipe.roughness, pipe.innerDiameter);
    for (;;) {
        flow.frictionFactor = frictionStep(flow.reynolds, pipe.roughness, pipe.innerDiameter, previous);
        // Convergence is tested before the step is counted, so the last
        // allowed evaluation may still converge.
        if (std::fabs(flow.frictionFactor - previous) < frictionTolerance) return;
        previous = flow.frictionFactor;
        flow.frictionIterations = flow.frictionIterations + 1;
        if (flow.frictionIterations >= frictionIterationLimit) stopWith(stops::frictionDivergence);
    }
}

// Gnielinski, with the denominator in the order bracket, root, factor, one.
double turbulentNusselt(const InnerFlow& flow) {
    const double prandtl = flow.prandtl;
    const double eighth = flow.frictionFactor / 8.0;
    const double numerator = eighth * (flow.reynolds - turbulentOffset) * prandtl;
    const double denominator =
        (realPower(prandtl, turbulentExponent) - 1.0) * mathSqrt(eighth) * turbulentScale + 1.0;
    return numerator / denominator;
}

}  // namespace

double frictionStartValue(double reynolds, double roughness, double innerDiameter) {
    const double sum = startFactor / realPower(reynolds, startExponent) + roughness / innerDiameter / roughnessDivisor;
    return realPower(-(2.0 * mathLog10(sum)), -2.0);
}

double frictionStep(double reynolds, double roughness, double innerDiameter, double previous) {
    const double sum =
        iterationFactor / reynolds / mathSqrt(previous) + roughness / innerDiameter / roughnessDivisor;
    return realPower(2.0 * mathLog10(sum), -2.0);
}

float innerPrandtlOf(const Fluid& fluid) {
    return static_cast<float>(static_cast<double>(fluid.specificHeat) * fluid.viscosity / fluid.conductivity);
}

double innerReynoldsOf(const Pipe& pipe, const ConveyedFluid& fluid, float pi) {
    return (static_cast<double>(fluid.flowRate) * static_cast<double>(fluid.density) * 4.0) /
           (pipe.innerDiameter * fluid.viscosity * static_cast<double>(pi));
}

InnerFlow computeInnerFlow(const Pipe& pipe, const ConveyedFluid& fluid, float pi) {
    InnerFlow flow;
    flow.prandtl = innerPrandtlOf(fluid);
    flow.reynolds = innerReynoldsOf(pipe, fluid, pi);

    if (flow.reynolds > laminarLimit) {
        flow.turbulent = true;
        iterateFriction(pipe, flow);
        // Only after the iteration: a diverging iteration reports first.
        if (flow.reynolds > turbulentReynoldsLimit) stopWith(stops::nusseltRange);
        flow.nusselt = turbulentNusselt(flow);
    } else if (flow.reynolds > 0.0) {
        flow.nusselt = laminarNusselt(pipe, flow);
    } else {
        stopWith(stops::innerFlowParameters);
    }

    // The resistance term goes on from the coefficient before its rounding.
    const double coefficient = fluid.conductivity * flow.nusselt / pipe.innerDiameter;
    flow.coefficient = static_cast<float>(coefficient);
    flow.resistance = static_cast<float>(1.0 / (coefficient * 0.5 * pipe.innerDiameter));
    return flow;
}

}  // namespace pelnar
