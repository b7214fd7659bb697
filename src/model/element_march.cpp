#include "model/element_march.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/outer_flow.h"
#include "numeric/checked_math.h"
#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/split_loop.h"
#include "runtime/stop.h"
#include "runtime/switches.h"

namespace pelnar {

namespace {

// The number of nodes, elementCount + 1, formed so that it cannot overflow.
std::int64_t nodeCount(const RunState& state) { return static_cast<std::int64_t>(state.pipe.elementCount) + 1; }

bool wideStatistics(const RunState& state) { return state.pipe.elementCount >= wideStatisticsElements; }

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

// What every node's resistance shares besides its outer term.
struct ElementTerms {
    OuterFlowTerms outer;
    double innerResistance = 0.0;  // the single-precision inner term, widened
    std::span<const LayerGeometry> wall;
    double twoPi = 0.0;  // twice the single-precision pi
};

// The range of the outer Reynolds number over the nodes seen.
struct ReynoldsRange {
    double lowest = 0.0;
    double highest = 0.0;
    bool any = false;

    void add(double reynolds) {
        if (!any || reynolds < lowest) lowest = reynolds;
        if (!any || reynolds > highest) highest = reynolds;
        any = true;
    }
    void add(const ReynoldsRange& other) {
        if (!other.any) return;
        add(other.lowest);
        add(other.highest);
    }
};

// The arrays the node loop reads and writes.
struct ElementArrays {
    const double* velocity;
    double* resistance;
    double* coefficient;
};

// A node's resistance and coefficient from its outer term. The sum starts
// with the outer term, then the inner term, then the layers in order; its
// order is fixed. It is divided once by 2 pi.
void keepElement(const ElementTerms& terms, const ElementArrays& arrays, std::size_t n, double outerTerm) {
    double resistance = outerTerm + terms.innerResistance;
    for (const LayerGeometry& layer : terms.wall) resistance = resistance + layer.resistance;
    resistance = resistance / terms.twoPi;
    arrays.resistance[n] = resistance;
    arrays.coefficient[n] = 1.0 / resistance;
}

// keepElement for a group of nodes from n on, each step over all of them, so
// that the steps run as vectors as wide as the build below allows: every
// node's sum in its own order.
__attribute__((always_inline)) inline void keepGroup(const ElementTerms& terms, const ElementArrays& arrays,
                                                    std::size_t n, const double* outerTerm) {
    constexpr int lanes = outerFlowGroup;
    double resistance[lanes];
    const double inner = terms.innerResistance;
    for (int k = 0; k < lanes; ++k) resistance[k] = outerTerm[k] + inner;
    for (const LayerGeometry& layer : terms.wall) {
        const double term = layer.resistance;
        for (int k = 0; k < lanes; ++k) resistance[k] = resistance[k] + term;
    }
    const double divisor = terms.twoPi;
    double coefficient[lanes];
    for (int k = 0; k < lanes; ++k) {
        resistance[k] = resistance[k] / divisor;
        coefficient[k] = 1.0 / resistance[k];
    }
    std::copy(resistance, resistance + lanes, arrays.resistance + n);
    std::copy(coefficient, coefficient + lanes, arrays.coefficient + n);
}

__attribute__((target("avx512f"))) void keepGroupAvx512(const ElementTerms& terms, const ElementArrays& arrays,
                                                       std::size_t n, const double* outerTerm) {
    keepGroup(terms, arrays, n, outerTerm);
}

__attribute__((target("avx2"))) void keepGroupAvx2(const ElementTerms& terms, const ElementArrays& arrays,
                                                  std::size_t n, const double* outerTerm) {
    keepGroup(terms, arrays, n, outerTerm);
}

void keepGroupBaseline(const ElementTerms& terms, const ElementArrays& arrays, std::size_t n,
                       const double* outerTerm) {
    keepGroup(terms, arrays, n, outerTerm);
}

void keepElements(const ElementTerms& terms, const ElementArrays& arrays, std::size_t n, const double* outerTerm) {
    switch (simdLevel()) {
    case SimdLevel::Avx512: keepGroupAvx512(terms, arrays, n, outerTerm); return;
    case SimdLevel::Avx2: keepGroupAvx2(terms, arrays, n, outerTerm); return;
    case SimdLevel::Baseline: break;
    }
    keepGroupBaseline(terms, arrays, n, outerTerm);
}

// What a part of the node loop computed ahead gives: the running sum of its
// coefficients (from node 0 only) and its range of Reynolds numbers.
struct AheadPart {
    double sum = 0.0;
    ReynoldsRange range;
};

// The outer flow ahead over nodes begin..end - 1, in groups whose chains
// overlap, then node by node; false at a node the loop in order would stop at.
// From node 0 on, the running sum of the coefficients goes along, its chain
// hidden behind the longer ones of the flow.
template <bool wide>
bool elementsAhead(const ElementTerms& terms, const ElementArrays& arrays, std::int64_t begin, std::int64_t end,
                   AheadPart& part) {
    OuterFlowMemo memo;
    double outerTerms[outerFlowGroup];
    double reynolds[outerFlowGroup];
    double running = 0.0;
    const bool summing = begin == 0;
    std::int64_t node = begin;
    for (; node + outerFlowGroup <= end; node += outerFlowGroup) {
        const auto n = static_cast<std::size_t>(node);
        if (!outerFlowGroupAhead(terms.outer, arrays.velocity + n, memo, outerTerms, reynolds)) return false;
        keepElements(terms, arrays, n, outerTerms);
        for (int k = 0; k < outerFlowGroup; ++k) part.range.add(reynolds[k]);
        if (summing) {
            for (std::size_t k = 0; k < outerFlowGroup; ++k) running = addToSum<wide>(running, arrays.coefficient[n + k]);
        }
    }
    for (; node < end; ++node) {
        const auto n = static_cast<std::size_t>(node);
        OuterFlowNode flow;
        if (!outerFlowAt(terms.outer, arrays.velocity[n], memo, flow)) return false;
        keepElement(terms, arrays, n, flow.term);
        part.range.add(flow.reynolds);
        if (summing) running = addToSum<wide>(running, arrays.coefficient[n]);
    }
    part.sum = running;
    return true;
}

template <bool wide>
void computeElementsOf(const ElementTerms& terms, const ElementArrays& arrays, std::int64_t nodes, double& sum,
                       ReynoldsRange& range) {
    AheadPart parts[2];
    sum = 0.0;
    splitNodeLoopAhead(
        0, nodes,
        [&](std::int64_t begin, std::int64_t end) {
            OuterFlowMemo memo;
            for (std::int64_t node = begin; node < end; ++node) {
                const auto n = static_cast<std::size_t>(node);
                const OuterFlowNode flow = computeOuterFlow(terms.outer, arrays.velocity[n], memo);
                keepElement(terms, arrays, n, flow.term);
                range.add(flow.reynolds);
                sum = addToSum<wide>(sum, arrays.coefficient[n]);
            }
        },
        [&](std::int64_t begin, std::int64_t end) {
            AheadPart& part = parts[begin == 0 ? 0 : 1];
            part = AheadPart{};
            return elementsAhead<wide>(terms, arrays, begin, end, part);
        },
        [&](std::int64_t begin, std::int64_t end) {
            // Both parts came back clean: every resistance is there already.
            range.add(parts[begin == 0 ? 0 : 1].range);
            if (begin == 0) {
                sum = parts[0].sum;
                return;
            }
            // The sum in a register, as in the statistics.
            double running = sum;
            for (std::int64_t node = begin; node < end; ++node) running = addToSum<wide>(running, arrays.coefficient[node]);
            sum = running;
        });
}

template <bool wide>
void computeStatisticsOf(RunState& state) {
    const double nodes = static_cast<double>(nodeCount(state));
    Statistics& statistics = state.statistics;
    statistics.meanCoefficient = static_cast<float>(statistics.coefficientSum / nodes);
    const double mean = statistics.meanCoefficient;
    // The sum is held here, not in the run state, so that each of its steps,
    // which waits on the one before, does not also wait on memory.
    double squareSum = 0.0;
    const double* const coefficient = state.elementCoefficient.data();
    const std::int64_t last = state.pipe.elementCount;
    for (std::int64_t node = 0; node <= last; ++node) {
        squareSum = addToSum<wide>(squareSum, realPower(coefficient[node] - mean, 2.0));
    }
    statistics.coefficientDeviation = static_cast<float>(mathSqrt(squareSum / nodes));
}

// What the march reads.
struct MarchInputs {
    double elementLength;
    double massFlowRate;
    double specificHeat;
    std::int64_t last;  // the last node
    const double* ambient;
    const double* resistance;
};

MarchInputs marchInputs(const RunState& state) {
    return {state.pipe.elementLength, state.massFlowRate, static_cast<double>(state.fluid.specificHeat),
            state.pipe.elementCount, state.ambientTemperature.data(), state.elementResistance.data()};
}

// The first node, counted from 1, whose step has a denominator below 1 (zero
// and negative ones included): that step would carry the fluid past the
// medium's temperature. 0 when there is none. Each denominator is formed in
// node order, exactly as its step forms it.
std::int64_t firstUnstableStep(const MarchInputs& in) {
    for (std::int64_t node = 1; node <= in.last; ++node) {
        const double denominator =
            stepDenominator(in.resistance[node - 1], in.elementLength, in.massFlowRate, in.specificHeat);
        if (!(denominator >= 1.0)) return node;
    }
    return 0;
}

// The march into `temperature`, from the inlet temperature; false, before
// any step, when a step would be unstable.
bool marchSteps(const MarchInputs& in, float inletTemperature, double* temperature) {
    temperature[0] = inletTemperature;
    if (firstUnstableStep(in) != 0) return false;
    // The upstream temperature goes on from the step before in a register,
    // not read back from the array it was just stored in.
    double upstream = temperature[0];
    for (std::int64_t node = 1; node <= in.last; ++node) {
        const std::int64_t up = node - 1;
        upstream = upstream - (upstream - in.ambient[up]) /
                                  stepDenominator(in.resistance[up], in.elementLength, in.massFlowRate, in.specificHeat);
        temperature[node] = upstream;
    }
    return true;
}

// The march of a long pipe on a second thread with the traps held: whether
// it came back clean, or no future for a short pipe or where no second
// thread starts.
std::future<bool> startMarchBeside(RunState& state) {
    if (nodeCount(state) < splitNodeLoopThreshold) return {};
    return onSecondThread([in = marchInputs(state), inlet = state.inletTemperature,
                           temperature = state.fluidTemperature.data()] {
        bool stable = false;
        const bool raised = withTrapsHeld([&] { stable = marchSteps(in, inlet, temperature); });
        return stable && !raised;
    });
}

}  // namespace

void computeElementCoefficients(RunState& state) {
    state.outerFlow.prandtl = computeOuterPrandtl(state.medium);
    const ElementTerms terms{outerFlowTerms(outerDiameterOf(state.wall), state.medium, state.outerFlow.prandtl),
                             static_cast<double>(state.innerFlow.resistance), state.wall,
                             static_cast<double>(state.pi) * 2.0};
    const ElementArrays arrays{state.ambientVelocity.data(), state.elementResistance.data(),
                               state.elementCoefficient.data()};
    ReynoldsRange range;
    double& sum = state.statistics.coefficientSum;
    if (wideStatistics(state)) {
        computeElementsOf<true>(terms, arrays, nodeCount(state), sum, range);
    } else {
        computeElementsOf<false>(terms, arrays, nodeCount(state), sum, range);
    }
    state.outerFlow.lowestReynolds = range.lowest;
    state.outerFlow.highestReynolds = range.highest;
}

void computeStatistics(RunState& state) {
    if (wideStatistics(state)) {
        computeStatisticsOf<true>(state);
    } else {
        computeStatisticsOf<false>(state);
    }
}

void marchTemperature(RunState& state) {
    state.massFlowRate = massFlowRateOf(state.fluid);
    if (!marchSteps(marchInputs(state), state.inletTemperature, state.fluidTemperature.data())) {
        stopWith(stops::unstableMarch);
    }
}

void computeStatisticsAndMarch(RunState& state) {
    state.massFlowRate = massFlowRateOf(state.fluid);
    std::future<bool> march = startMarchBeside(state);
    computeStatistics(state);  // a run it ends waits for the march to finish
    if (!march.valid() || !march.get()) marchTemperature(state);
}

}  // namespace pelnar
