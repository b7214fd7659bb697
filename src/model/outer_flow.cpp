#include "model/outer_flow.h"

#include <cmath>
#include <cstddef>
#include <string_view>

#include "numeric/checked_math.h"
#include "records/power_lanes.h"
#include "app/stop.h"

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
constexpr double denominatorExponent = 0.25;
constexpr double reynoldsScale = 282000.0;
constexpr double reynoldsRatioExponent = 0.625;
constexpr double highReynoldsExponent = static_cast<double>(0.8F);

}  // namespace

void computeOuterPrandtl(RunState& state) {
    state.outerPrandtl =
        static_cast<float>(static_cast<double>(state.outerSpecificHeat) * state.outerViscosity / state.outerConductivity);
}

double computeOuterFlow(RunState& state, RecordWriter& writer, std::int32_t i) {
    OuterFlowMemo memo;
    return computeOuterFlow(state, writer, i, memo);
}

double computeOuterFlow(RunState& state, RecordWriter& writer, std::int32_t i, OuterFlowMemo& memo) {
    OuterFlowNode node;
    const bool forced = outerFlowAt(state, state.ambientVelocity[static_cast<std::size_t>(i)], memo, node);
    state.outerReynolds = node.reynolds;
    if (!forced) fatalStop(writer, stagnantMessage);
    keepOuterFlow(state, node);
    return node.term;
}

namespace {

double reynoldsOf(double diameter, double velocity, double density, double viscosity) {
    return diameter * velocity * density / viscosity;
}

double reynoldsAt(const RunState& state, double diameter, double velocity) {
    return reynoldsOf(diameter, velocity, static_cast<double>(state.outerDensity), state.outerViscosity);
}

// A product equal to the limit still counts as forced convection.
bool forcedAt(double reynolds, double prandtl) { return reynolds * prandtl >= forcedConvectionLimit; }

double reynoldsRatio(double reynolds) { return reynolds / reynoldsScale; }

double factorBase(double ratioPower) { return ratioPower + 1.0; }

double reynoldsRatioPower(double reynolds) { return realPower(reynoldsRatio(reynolds), reynoldsRatioExponent); }

double reynoldsFactor(double ratioPower) { return realPower(factorBase(ratioPower), highReynoldsExponent); }

void formPrandtlPower(OuterFlowMemo& memo, double prandtl) {
    if (!memo.formed) memo.prandtlPower = realPower(prandtl, prandtlExponent);
}

void formDenominator(OuterFlowMemo& memo, double prandtl) {
    if (memo.formed) return;
    memo.denominator =
        realPower(realPower(prandtlRatioNumerator / prandtl, prandtlRatioExponent) + 1.0, denominatorExponent);
    memo.formed = true;
}

double nusseltNumerator(double factor, double root, double prandtlPower) {
    return factor * root * prandtlPower * nusseltFactor;
}

// The rest of a node from the numerator of its Nusselt number: the Nusselt
// number, the coefficient, and the resistance term, which goes on from the
// coefficient before its rounding.
double nusseltOf(double b, double denominator) { return b / denominator + nusseltBase; }

double coefficientOf(double nusselt, double conductivity, double diameter) { return nusselt * conductivity / diameter; }

double termOf(double coefficient, double diameter) { return 1.0 / (coefficient * 0.5 * diameter); }

void setNode(OuterFlowNode& node, double reynolds, double nusselt, double coefficient, double term) {
    node.reynolds = reynolds;
    node.nusselt = nusselt;
    node.coefficient = static_cast<float>(coefficient);
    node.term = term;
    node.resistance = static_cast<float>(term);
}

void rememberNode(OuterFlowMemo& memo, double velocity, const OuterFlowNode& node) {
    memo.hasLast = true;
    memo.lastVelocity = velocity;
    memo.lastNode = node;
}

}  // namespace

bool outerFlowAt(const RunState& state, double velocity, OuterFlowMemo& memo, OuterFlowNode& node) {
    if (memo.hasLast && velocity == memo.lastVelocity) {
        node = memo.lastNode;
        return true;
    }
    const double diameter = state.layerOuterDiameter(state.layerCount);
    const double prandtl = state.outerPrandtl;
    node.reynolds = reynoldsAt(state, diameter, velocity);
    if (!forcedAt(node.reynolds, prandtl)) return false;
    const double factor = reynoldsFactor(reynoldsRatioPower(node.reynolds));
    const double root = mathSqrt(node.reynolds);
    formPrandtlPower(memo, prandtl);
    const double b = nusseltNumerator(factor, root, memo.prandtlPower);
    formDenominator(memo, prandtl);
    const double nusselt = nusseltOf(b, memo.denominator);
    const double coefficient = coefficientOf(nusselt, state.outerConductivity, diameter);
    setNode(node, node.reynolds, nusselt, coefficient, termOf(coefficient, diameter));
    rememberNode(memo, velocity, node);
    return true;
}

// Built for each vector width, the one the processor has chosen at start.
__attribute__((target_clones("avx512f", "avx2", "default"))) bool outerFlowGroupAhead(const RunState& state,
                                                                                      const double* velocity,
                                                                                      OuterFlowMemo& memo,
                                                                                      double* term,
                                                                                      OuterFlowNode& last) {
    constexpr int lanes = outerFlowGroup;
    bool repeated = memo.hasLast;
    for (int k = 0; k < lanes; ++k) repeated = repeated && velocity[k] == memo.lastVelocity;
    if (repeated) {
        for (int k = 0; k < lanes; ++k) term[k] = memo.lastNode.term;
        last = memo.lastNode;
        return true;
    }
    // The run's values in locals, and each step for every node before the
    // next step, so that the steps run over the nodes as vectors and the
    // nodes' chains overlap.
    const double diameter = state.layerOuterDiameter(state.layerCount);
    const double prandtl = state.outerPrandtl;
    const double density = static_cast<double>(state.outerDensity);
    const double viscosity = state.outerViscosity;
    const double conductivity = state.outerConductivity;
    double reynolds[lanes];
    for (int k = 0; k < lanes; ++k) reynolds[k] = reynoldsOf(diameter, velocity[k], density, viscosity);
    int forced = 0;
    for (int k = 0; k < lanes; ++k) forced += forcedAt(reynolds[k], prandtl) ? 1 : 0;
    if (forced != lanes) return false;
    formPrandtlPower(memo, prandtl);
    formDenominator(memo, prandtl);
    const double prandtlPower = memo.prandtlPower;
    const double denominator = memo.denominator;
    double ratio[lanes];
    double ratioPower[lanes];
    double factor[lanes];
    for (int k = 0; k < lanes; ++k) ratio[k] = reynoldsRatio(reynolds[k]);
    realPowerLanes(ratio, reynoldsRatioExponent, ratioPower, lanes);
    for (int k = 0; k < lanes; ++k) ratio[k] = factorBase(ratioPower[k]);
    realPowerLanes(ratio, highReynoldsExponent, factor, lanes);
    // A negative Reynolds number has ended the group at its power already, so
    // the roots need no check of their own.
    double root[lanes];
    squareRootLanes(reynolds, root, lanes);
    double nusselt[lanes];
    double coefficient[lanes];
    for (int k = 0; k < lanes; ++k) {
        nusselt[k] = nusseltOf(nusseltNumerator(factor[k], root[k], prandtlPower), denominator);
        coefficient[k] = coefficientOf(nusselt[k], conductivity, diameter);
        term[k] = termOf(coefficient[k], diameter);
    }
    constexpr int k = lanes - 1;
    setNode(last, reynolds[k], nusselt[k], coefficient[k], term[k]);
    rememberNode(memo, velocity[k], last);
    return true;
}

void keepOuterFlow(RunState& state, const OuterFlowNode& node) {
    state.outerReynolds = node.reynolds;
    state.outerNusselt = node.nusselt;
    state.outerCoefficient = node.coefficient;
    state.outerResistance = node.resistance;
}

}  // namespace pelnar
