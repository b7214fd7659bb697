#pragma once

#include <cstdint>

#include "records/power_lanes.h"
#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

// The outer flow of one node as the run keeps it.
struct OuterFlowNode {
    double reynolds = 0.0;
    double nusselt = 0.0;
    float coefficient = 0.0F;
    float resistance = 0.0F;
    double term = 0.0;  // the outer term before its rounding to float
};

// What the outer flow keeps from node to node. The two factors of the
// Nusselt number that depend on outerPrandtl alone are formed at the first
// node that reaches them, in their place in the formula, and reused as they
// are; a node with the same velocity as the node before it has the same flow.
struct OuterFlowMemo {
    bool formed = false;
    double prandtlPower = 0.0;  // outerPrandtl ** 0.3334
    double denominator = 0.0;   // ((0.4 / outerPrandtl) ** 0.6667 + 1.0) ** 0.25
    bool hasLast = false;
    double lastVelocity = 0.0;
    OuterFlowNode lastNode;
};

// The Prandtl number of the surrounding medium, one value for the run.
void computeOuterPrandtl(RunState& state);

// Cross-flow convection at node i: Reynolds number, the forced-convection
// test (a fatal stop when it fails), the Nusselt number, coefficient and
// resistance. Returns the node's outer term before its rounding to float.
double computeOuterFlow(RunState& state, RecordWriter& writer, std::int32_t i);
double computeOuterFlow(RunState& state, RecordWriter& writer, std::int32_t i, OuterFlowMemo& memo);

// The same from a node's velocity, without acting on the outcome: false when
// the flow there is not forced convection, with only the Reynolds number set.
// The math routines may still end the run.
bool outerFlowAt(const RunState& state, double velocity, OuterFlowMemo& memo, OuterFlowNode& node);
// The same for a group of consecutive nodes at once, each step over all of
// them, so that their long chains of powers and divisions overlap and the
// powers go through the vector lanes: the values outerFlowAt gives node by
// node, for computing ahead only, as the order of the checks and reports
// within the group is not kept. False when any node is not forced convection.
// Gives each node's outer term and the last node's flow.
inline constexpr int outerFlowGroup = 8 * powerLaneCount;
bool outerFlowGroupAhead(const RunState& state, const double* velocity, OuterFlowMemo& memo, double* term,
                         OuterFlowNode& last);
// Keeps a node's outer flow in the run state.
void keepOuterFlow(RunState& state, const OuterFlowNode& node);

}  // namespace pelnar
