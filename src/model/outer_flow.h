#pragma once

#include <atomic>
#include <cstdint>

#include "model/run_state.h"

namespace pelnar {

// What the outer flow of every node shares: the pipe's outer diameter, the
// medium's properties and its Prandtl number.
struct OuterFlowTerms {
    double diameter = 0.0;
    double density = 0.0;  // the single-precision density, widened
    double viscosity = 0.0;
    double conductivity = 0.0;
    double prandtl = 0.0;  // the single-precision Prandtl number, widened
};

// The cross-flow Reynolds number at a node of the given velocity.
inline double outerReynoldsOf(const OuterFlowTerms& terms, double velocity) {
    return terms.diameter * velocity * terms.density / terms.viscosity;
}

// Whether the flow is forced convection, the only kind the model knows:
// Reynolds x Prandtl from this limit on (a product equal to it counts).
inline constexpr double forcedConvectionLimit = static_cast<double>(0.2F);
inline bool forcedConvectionAt(double reynolds, double prandtl) { return reynolds * prandtl >= forcedConvectionLimit; }

// The Prandtl number of the surrounding medium, one value for the run.
float computeOuterPrandtl(const Fluid& medium);
OuterFlowTerms outerFlowTerms(double outerDiameter, const Fluid& medium, float prandtl);

// The outer flow of one node.
struct OuterFlowNode {
    double reynolds = 0.0;
    double nusselt = 0.0;
    double term = 0.0;  // the outer term, before its rounding to float
};

// What the outer flow keeps from node to node. The two factors of the
// Nusselt number that depend on the Prandtl number alone are formed at the
// first node that reaches them, in their place in the formula, and reused as
// they are; a node with the same velocity as the node before it has the same
// flow.
struct OuterFlowMemo {
    bool formed = false;
    double prandtlPower = 0.0;  // prandtl ** 0.3334
    double denominator = 0.0;   // ((0.4 / prandtl) ** 0.6667 + 1.0) ** 0.25
    bool hasLast = false;
    double lastVelocity = 0.0;
    OuterFlowNode lastNode;
};

// Cross-flow convection at a node of the given velocity: Reynolds number,
// the forced-convection test (a fatal stop when it fails), the Nusselt
// number and the outer term.
OuterFlowNode computeOuterFlow(const OuterFlowTerms& terms, double velocity, OuterFlowMemo& memo);

// The same without acting on the outcome: false when the flow there is not
// forced convection, with only the Reynolds number set. The math routines
// may still end the run.
bool outerFlowAt(const OuterFlowTerms& terms, double velocity, OuterFlowMemo& memo, OuterFlowNode& node);

// The forced-convection Nusselt number at a Reynolds number of 0 or more,
// without the forced-convection test: 0.3 in still surroundings. Stops the
// run at a negative Reynolds number.
double forcedNusseltOf(const OuterFlowTerms& terms, double reynolds, OuterFlowMemo& memo);

// The same for a group of consecutive nodes at once, each step over all of
// them, so that their long chains of powers and divisions overlap: the
// values outerFlowAt gives node by node, for computing ahead only, as the
// order of the checks and reports within the group is not kept. False when
// any node is not forced convection. Gives each node's outer term and
// Reynolds number.
inline constexpr int outerFlowGroup = 64;
bool outerFlowGroupAhead(const OuterFlowTerms& terms, const double* velocity, OuterFlowMemo& memo, double* term,
                         double* reynolds);

// How many powers the groups took in vectors, and how many of them were
// taken again with std::pow as undecided: a statistic for those who tune
// the vector power, shown with PELNAR_POWER_STATISTICS=1.
struct ExactPowerCount {
    std::atomic<std::int64_t> powers{0};
    std::atomic<std::int64_t> redone{0};
};
ExactPowerCount& exactPowerCount();

}  // namespace pelnar
