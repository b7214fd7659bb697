/*
 * Computes each node's thermal coefficient, the spread of those coefficients, and the fluid
 * temperature along the pipe, all through RunState. computeElementCoefficients fills
 * elementResistance and elementCoefficient, and leaves meanCoefficient holding the sum of the
 * coefficients rather than their mean. computeStatistics must follow it exactly once, because it
 * divides that sum by the node count and then measures the deviation from the result.
 * marchTemperature reads only elementResistance and the flow properties, walking the nodes from
 * the inlet, node 0, downstream.
 */
#include "thermal/element_march.h"

#include <cstddef>
#include <cstdint>

#include "records/math_routines.h"
#include "thermal/outer_flow.h"

namespace pelnar {

namespace {

// The number of nodes, elementCount + 1, formed so that it cannot overflow.
double nodeCount(const RunState& state) {
    return static_cast<double>(static_cast<std::int64_t>(state.elementCount) + 1);
}

}  // namespace

void computeElementCoefficients(RunState& state, RecordWriter& writer) {
    // The sum is accumulated in place, so a leftover value from an earlier call would enter the
    // mean.
    state.meanCoefficient = 0.0F;
    // Runs first because the outer-flow term at each node reads outerPrandtl.
    computeOuterPrandtl(state);
    OuterPrandtlFactors factors;
    const double innerTerm = state.innerResistance;
    const double twoPi = static_cast<double>(state.pi) * 2.0;
    const std::int64_t last = state.elementCount;
    for (std::int64_t node = 0; node <= last; ++node) {
        const auto n = static_cast<std::size_t>(node);
        // The sum starts with the outer term: its order is fixed.
        double resistance = computeOuterFlow(state, writer, static_cast<std::int32_t>(node), factors) + innerTerm;
        // Layers are numbered from 1 to layerCount; with none, only the outer and inner terms
        // remain.
        for (std::int32_t j = 1; j <= state.layerCount; ++j) resistance = resistance + state.layerResistance(j);
        resistance = resistance / twoPi;
        state.elementResistance[n] = resistance;
        state.elementCoefficient[n] = 1.0 / resistance;
        // Each addition is rounded to single precision, so the total depends on the order in which
        // the nodes are added.
        state.meanCoefficient =
            static_cast<float>(state.elementCoefficient[n] + static_cast<double>(state.meanCoefficient));
    }
}

void computeStatistics(RunState& state) {
    const double nodes = nodeCount(state);
    // There are elementCount + 1 nodes: 100 elements give 101 nodes.
    state.meanCoefficient = static_cast<float>(static_cast<double>(state.meanCoefficient) / nodes);
    // The deviation is measured from the mean after its rounding to float, not from the exact
    // quotient.
    const double mean = state.meanCoefficient;
    state.squareSum = 0.0F;
    const std::int64_t last = state.elementCount;
    for (std::int64_t node = 0; node <= last; ++node) {
        const double square = realPower(state.elementCoefficient[static_cast<std::size_t>(node)] - mean, 2.0);
        state.squareSum = static_cast<float>(square + static_cast<double>(state.squareSum));
    }
    // Dividing by the full node count, not by one fewer, gives the population deviation.
    state.coefficientDeviation = static_cast<float>(mathSqrt(static_cast<double>(state.squareSum) / nodes));
}

void marchTemperature(RunState& state) {
    state.massFlowRate = static_cast<double>(state.flowRate) * static_cast<double>(state.innerDensity);
    state.fluidTemperature[0] = state.inletTemperature;
    const double length = state.elementLength;
    const double massFlow = state.massFlowRate;
    const double specificHeat = state.innerSpecificHeat;
    const std::int64_t last = state.elementCount;
    for (std::int64_t node = 1; node <= last; ++node) {
        const auto up = static_cast<std::size_t>(node - 1);
        // Each step reads only the upstream node, which is why the loop must run in increasing
        // node order.
        const double upstream = state.fluidTemperature[up];
        // For example, with upstream 80, ambient 10 and elementResistance / length × massFlow ×
        // specificHeat equal to 70, the next node is 80 − 70/70 = 79.
        state.fluidTemperature[up + 1] =
            upstream - (upstream - state.ambientTemperature[up]) /
                           (state.elementResistance[up] / length * massFlow * specificHeat);
    }
}

}  // namespace pelnar
