#include "model/element_march.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/fault_trap.h"
#include "numeric/checked_math.h"
#include "app/stop.h"
#include "runtime/split_loop.h"
#include "model/outer_flow.h"

namespace pelnar {

namespace {

constexpr std::string_view unstableMarchMessage =
    "Temperature march unstable. Shorten the elements or check the fluid data";
static_assert(unstableMarchMessage.size() == 72);

// The number of nodes, elementCount + 1, formed so that it cannot overflow.
double nodeCount(const RunState& state) {
    return static_cast<double>(static_cast<std::int64_t>(state.elementCount) + 1);
}

double twoPi(const RunState& state) { return static_cast<double>(state.pi) * 2.0; }

// A node's resistance and coefficient from its outer term. The sum starts
// with the outer term, then the inner term, then the layers in order; its
// order is fixed. It is divided once by 2 pi.
void keepElement(RunState& state, std::size_t n, double outerTerm) {
    double resistance = outerTerm + static_cast<double>(state.innerResistance);
    for (std::int32_t j = 1; j <= state.layerCount; ++j) resistance = resistance + state.layerResistance(j);
    resistance = resistance / twoPi(state);
    state.elementResistance[n] = resistance;
    state.elementCoefficient[n] = 1.0 / resistance;
}

// keepElement for a group of nodes from n on, each step over all of them, so
// that the steps run as vectors as wide as the processor has: every node's
// sum in its own order.
__attribute__((target_clones("avx512f", "avx2", "default"))) void keepElements(RunState& state, std::size_t n,
                                                                              const double* outerTerm) {
    constexpr int lanes = outerFlowGroup;
    double resistance[lanes];
    const double inner = static_cast<double>(state.innerResistance);
    for (int k = 0; k < lanes; ++k) resistance[k] = outerTerm[k] + inner;
    for (std::int32_t j = 1; j <= state.layerCount; ++j) {
        const double layer = state.layerResistance(j);
        for (int k = 0; k < lanes; ++k) resistance[k] = resistance[k] + layer;
    }
    const double divisor = twoPi(state);
    double coefficient[lanes];
    for (int k = 0; k < lanes; ++k) {
        resistance[k] = resistance[k] / divisor;
        coefficient[k] = 1.0 / resistance[k];
    }
    std::copy(resistance, resistance + lanes, &state.elementResistance[n]);
    std::copy(coefficient, coefficient + lanes, &state.elementCoefficient[n]);
}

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

bool wideStatistics(const RunState& state) { return state.elementCount >= wideStatisticsElements; }

// The outer flow ahead over nodes begin..end - 1, in groups whose chains
// overlap, then node by node; false at a node the loop in order would stop at.
// From node 0 on, the running sum of the coefficients goes along into *sum,
// its chain hidden behind the longer ones of the flow.
template <bool wide>
bool elementsAhead(RunState& state, std::int64_t begin, std::int64_t end, OuterFlowNode& last, double* sum) {
    OuterFlowMemo memo;
    double terms[outerFlowGroup];
    double running = 0.0;
    const auto addToRunning = [&](std::size_t n) {
        if (sum != nullptr) running = addToSum<wide>(running, state.elementCoefficient[n]);
    };
    std::int64_t node = begin;
    for (; node + outerFlowGroup <= end; node += outerFlowGroup) {
        const auto n = static_cast<std::size_t>(node);
        if (!outerFlowGroupAhead(state, &state.ambientVelocity[n], memo, terms, last)) return false;
        keepElements(state, n, terms);
        for (std::size_t k = 0; k < outerFlowGroup; ++k) addToRunning(n + k);
    }
    for (; node < end; ++node) {
        const auto n = static_cast<std::size_t>(node);
        if (!outerFlowAt(state, state.ambientVelocity[n], memo, last)) return false;
        keepElement(state, n, last.term);
        addToRunning(n);
    }
    if (sum != nullptr) *sum = running;
    return true;
}

template <bool wide>
void computeElementCoefficientsOf(RunState& state, RecordWriter& writer, const std::function<void()>& resistancesKnown) {
    bool known = false;
    const auto resistancesFinal = [&] {
        if (!known && resistancesKnown) resistancesKnown();
        known = true;
    };
    state.coefficientSum = 0.0;
    computeOuterPrandtl(state);
    const std::int64_t nodes = static_cast<std::int64_t>(state.elementCount) + 1;
    OuterFlowNode lastAhead;
    double firstSum = 0.0;  // the running sum over the first part, from node 0
    splitNodeLoopAhead(
        0, nodes,
        [&](std::int64_t begin, std::int64_t end) {
            OuterFlowMemo memo;
            for (std::int64_t node = begin; node < end; ++node) {
                const auto n = static_cast<std::size_t>(node);
                const double term = computeOuterFlow(state, writer, static_cast<std::int32_t>(node), memo);
                keepElement(state, n, term);
                state.coefficientSum = addToSum<wide>(state.coefficientSum, state.elementCoefficient[n]);
            }
        },
        [&](std::int64_t begin, std::int64_t end) {
            OuterFlowNode last;
            if (!elementsAhead<wide>(state, begin, end, last, begin == 0 ? &firstSum : nullptr)) return false;
            if (end == nodes) lastAhead = last;  // the flow the run keeps is the last node's
            return true;
        },
        [&](std::int64_t begin, std::int64_t end) {
            // Both parts came back clean: every resistance is there already.
            resistancesFinal();
            if (begin == 0) {
                state.coefficientSum = firstSum;
            } else {
                // The sum in a register, as in the statistics.
                double sum = state.coefficientSum;
                const double* const coefficient = state.elementCoefficient.data();
                for (std::int64_t node = begin; node < end; ++node) sum = addToSum<wide>(sum, coefficient[node]);
                state.coefficientSum = sum;
            }
            if (end == nodes) keepOuterFlow(state, lastAhead);
        });
    resistancesFinal();
}

template <bool wide>
void computeStatisticsOf(RunState& state) {
    const double nodes = nodeCount(state);
    state.meanCoefficient = static_cast<float>(state.coefficientSum / nodes);
    const double mean = state.meanCoefficient;
    // The sum is held here, not in the run state, so that each of its steps,
    // which waits on the one before, does not also wait on memory.
    double squareSum = 0.0;
    const double* const coefficient = state.elementCoefficient.data();
    const std::int64_t last = state.elementCount;
    for (std::int64_t node = 0; node <= last; ++node) {
        squareSum = addToSum<wide>(squareSum, realPower(coefficient[node] - mean, 2.0));
    }
    state.squareSum = squareSum;
    state.coefficientDeviation = static_cast<float>(mathSqrt(squareSum / nodes));
}

// The denominator of the step over the element that starts at a node: the
// step takes (T - ambient) / denominator off the upstream temperature T.
double stepDenominator(double resistance, double length, double massFlow, double specificHeat) {
    return resistance / length * massFlow * specificHeat;
}

// The first node, counted from 1, whose step has a denominator below 1 (zero
// and negative ones included): that step would carry the fluid past the
// medium's temperature. 0 when there is none. Each denominator is formed in
// node order, exactly as its step forms it.
std::int64_t firstUnstableStep(const RunState& state) {
    const double length = state.elementLength;
    const double massFlow = state.massFlowRate;
    const double specificHeat = state.innerSpecificHeat;
    const double* const resistance = state.elementResistance.data();
    const std::int64_t last = state.elementCount;
    for (std::int64_t node = 1; node <= last; ++node) {
        if (!(stepDenominator(resistance[node - 1], length, massFlow, specificHeat) >= 1.0)) return node;
    }
    return 0;
}

// The march; false, before any step, when a step would be unstable.
bool marchSteps(RunState& state) {
    state.massFlowRate = static_cast<double>(state.flowRate) * static_cast<double>(state.innerDensity);
    state.fluidTemperature[0] = state.inletTemperature;
    if (firstUnstableStep(state) != 0) return false;
    const double length = state.elementLength;
    const double massFlow = state.massFlowRate;
    const double specificHeat = state.innerSpecificHeat;
    const std::int64_t last = state.elementCount;
    double* const temperature = state.fluidTemperature.data();
    const double* const ambient = state.ambientTemperature.data();
    const double* const resistance = state.elementResistance.data();
    // The upstream temperature goes on from the step before in a register,
    // not read back from the array it was just stored in.
    double upstream = temperature[0];
    for (std::int64_t node = 1; node <= last; ++node) {
        const std::int64_t up = node - 1;
        upstream = upstream - (upstream - ambient[up]) / stepDenominator(resistance[up], length, massFlow, specificHeat);
        temperature[node] = upstream;
    }
    return true;
}

}  // namespace

void computeElementCoefficients(RunState& state, RecordWriter& writer, const std::function<void()>& resistancesKnown) {
    if (wideStatistics(state)) {
        computeElementCoefficientsOf<true>(state, writer, resistancesKnown);
    } else {
        computeElementCoefficientsOf<false>(state, writer, resistancesKnown);
    }
}

void computeStatistics(RunState& state) {
    if (wideStatistics(state)) {
        computeStatisticsOf<true>(state);
    } else {
        computeStatisticsOf<false>(state);
    }
}

void marchTemperature(RunState& state, RecordWriter& writer) {
    if (!marchSteps(state)) fatalStop(writer, unstableMarchMessage);
}

std::future<bool> startMarchBeside(RunState& state) {
    if (static_cast<std::int64_t>(state.elementCount) + 1 < splitNodeLoopThreshold) return {};
    return onSecondThread([&state] {
        bool stable = false;
        const bool raised = withTrapsHeld([&] { stable = marchSteps(state); });
        return stable && !raised;
    });
}

void computeStatisticsAndMarch(RunState& state, RecordWriter& writer) {
    computeStatisticsAndMarch(state, writer, startMarchBeside(state));
}

void computeStatisticsAndMarch(RunState& state, RecordWriter& writer, std::future<bool> march) {
    computeStatistics(state);  // a run it ends waits for the march to finish
    if (!march.valid() || !march.get()) marchTemperature(state, writer);
}

}  // namespace pelnar
