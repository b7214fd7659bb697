#include "model/element_coefficients.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/outer_flow.h"
#include "model/statistics.h"
#include "runtime/split_loop.h"
#include "runtime/vector_paths.h"

namespace pelnar {

namespace {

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

// The group for each vector width.
struct KeepGroup {
    __attribute__((always_inline)) static void run(const ElementTerms& terms, const ElementArrays& arrays, std::size_t n,
                                                   const double* outerTerm) {
        keepGroup(terms, arrays, n, outerTerm);
    }
};

void keepElements(const ElementTerms& terms, const ElementArrays& arrays, std::size_t n, const double* outerTerm) {
    runOnWidestVectors<KeepGroup>(terms, arrays, n, outerTerm);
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

}  // namespace

ElementInputs elementInputsOf(const RunState& state) {
    return {state.medium, state.wall, state.innerFlow.resistance, state.pi, state.ambientVelocity};
}

ElementSums computeElementCoefficients(const ElementInputs& in, std::span<double> resistance,
                                       std::span<double> coefficient) {
    ElementSums sums;
    sums.outerFlow.prandtl = computeOuterPrandtl(in.medium);
    const ElementTerms terms{outerFlowTerms(outerDiameterOf(in.wall), in.medium, sums.outerFlow.prandtl),
                             static_cast<double>(in.innerResistance), in.wall, static_cast<double>(in.pi) * 2.0};
    const ElementArrays arrays{in.velocity.data(), resistance.data(), coefficient.data()};
    const auto nodes = static_cast<std::int64_t>(in.velocity.size());
    ReynoldsRange range;
    if (wideStatistics(nodes)) {
        computeElementsOf<true>(terms, arrays, nodes, sums.coefficientSum, range);
    } else {
        computeElementsOf<false>(terms, arrays, nodes, sums.coefficientSum, range);
    }
    sums.outerFlow.lowestReynolds = range.lowest;
    sums.outerFlow.highestReynolds = range.highest;
    return sums;
}

}  // namespace pelnar
