/*
 * Computes forced convection across the outside of the pipe at a node: the Reynolds number from
 * the outer diameter and the ambient velocity, a Nusselt number from a correlation, then the film
 * coefficient and its resistance term. outerFlowAt does the arithmetic into an OuterFlowNode and
 * changes no state. computeOuterFlow wraps it: it calls fatalStop when the flow is not forced and
 * copies the result into RunState through keepOuterFlow. computeOuterPrandtl must have run first,
 * since outerFlowAt reads outerPrandtl. An OuterFlowMemo forms its Prandtl-dependent factors once,
 * so it is valid only while outerPrandtl stays the same.
 */
#include "thermal/outer_flow.h"

#include <cstddef>
#include <string_view>

#include "records/math_routines.h"
#include "records/stop.h"

namespace pelnar {

namespace {

constexpr std::string_view stagnantMessage = "Outer flow is stagnant and no forced convection";

// Every decimal constant enters at its single-precision value.
constexpr double forcedConvectionLimit = static_cast<double>(0.2F);
constexpr double nusseltBase = static_cast<double>(0.3F);
constexpr double nusseltFactor = static_cast<double>(0.62F);
constexpr double prandtlExponent = static_cast<double>(0.3334F);
constexpr double prandtlRatioNumerator = static_cast<double>(0.4F);
constexpr double prandtlRatioExponent = static_cast<double>(0.6667F);
// These stay plain doubles; 0.25, 282000 and 0.625 are exact in single precision too, so a cast
// would change nothing.
constexpr double denominatorExponent = 0.25;
constexpr double reynoldsScale = 282000.0;
constexpr double reynoldsRatioExponent = 0.625;
constexpr double highReynoldsExponent = static_cast<double>(0.8F);

}  // namespace

void computeOuterPrandtl(RunState& state) {
    // Pr = cp·μ/k, rounded to single precision before any later use.
    state.outerPrandtl =
        static_cast<float>(static_cast<double>(state.outerSpecificHeat) * state.outerViscosity / state.outerConductivity);
}

double computeOuterFlow(RunState& state, RecordWriter& writer, std::int32_t i) {
    // A fresh memo here means nothing is cached between calls through this overload.
    OuterFlowMemo memo;
    return computeOuterFlow(state, writer, i, memo);
}

double computeOuterFlow(RunState& state, RecordWriter& writer, std::int32_t i, OuterFlowMemo& memo) {
    OuterFlowNode node;
    const bool forced = outerFlowAt(state, state.ambientVelocity[static_cast<std::size_t>(i)], memo, node);
    // The Reynolds number is stored before the stagnant check, because outerFlowAt sets it even
    // when it returns false.
    state.outerReynolds = node.reynolds;
    if (!forced) fatalStop(writer, stagnantMessage);
    keepOuterFlow(state, node);
    return node.term;
}

bool outerFlowAt(const RunState& state, double velocity, OuterFlowMemo& memo, OuterFlowNode& node) {
    // Only an exactly equal velocity reuses the previous node, skipping every power; runs of nodes
    // at one ambient velocity hit this path.
    if (memo.hasLast && velocity == memo.lastVelocity) {
        node = memo.lastNode;
        return true;
    }
    // The diameter used is the outer diameter of the outermost layer.
    const double diameter = state.layerOuterDiameter(state.layerCount);
    const double prandtl = state.outerPrandtl;
    node.reynolds = diameter * velocity * static_cast<double>(state.outerDensity) / state.outerViscosity;
    // A product equal to the limit still counts as forced convection.
    if (!(node.reynolds * prandtl >= forcedConvectionLimit)) return false;

    // a = (1 + (Re/282000)^0.625)^0.8, the high-Reynolds correction.
    const double a =
        realPower(realPower(node.reynolds / reynoldsScale, reynoldsRatioExponent) + 1.0, highReynoldsExponent);
    const double root = mathSqrt(node.reynolds);
    if (!memo.formed) memo.prandtlPower = realPower(prandtl, prandtlExponent);
    const double b = a * root * memo.prandtlPower * nusseltFactor;
    if (!memo.formed) {
        memo.denominator = realPower(realPower(prandtlRatioNumerator / prandtl, prandtlRatioExponent) + 1.0,
                                        denominatorExponent);
        memo.formed = true;
    }
    // Nu = 0.3 + 0.62·a·√Re·Pr^0.3334 / (1 + (0.4/Pr)^0.6667)^0.25.
    node.nusselt = b / memo.denominator + nusseltBase;

    // The resistance term goes on from the coefficient before its rounding.
    const double coefficient = node.nusselt * state.outerConductivity / diameter;
    node.coefficient = static_cast<float>(coefficient);
    // term = 1/(h·d/2): with h = 10 and d = 0.2, the term is 1/(10·0.1) = 1.0.
    node.term = 1.0 / (coefficient * 0.5 * diameter);
    node.resistance = static_cast<float>(node.term);
    // The cache is updated only for a forced result; a stagnant velocity leaves the earlier entry
    // in place.
    memo.hasLast = true;
    memo.lastVelocity = velocity;
    memo.lastNode = node;
    return true;
}

void keepOuterFlow(RunState& state, const OuterFlowNode& node) {
    state.outerReynolds = node.reynolds;
    state.outerNusselt = node.nusselt;
    state.outerCoefficient = node.coefficient;
    state.outerResistance = node.resistance;
}

}  // namespace pelnar
