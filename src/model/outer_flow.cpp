#include "model/outer_flow.h"

#include <cmath>
#include <cstdint>

#include "numeric/checked_math.h"
#include "numeric/exact_power.h"
#include "runtime/catalogue.h"
#include "runtime/stop.h"
#include "runtime/vector_paths.h"

namespace pelnar {

namespace {

// Every decimal constant enters at its single-precision value.
constexpr double nusseltBase = static_cast<double>(0.3F);
constexpr double nusseltFactor = static_cast<double>(0.62F);
constexpr double prandtlExponent = static_cast<double>(0.3334F);
constexpr double prandtlRatioNumerator = static_cast<double>(0.4F);
constexpr double prandtlRatioExponent = static_cast<double>(0.6667F);
constexpr double denominatorExponent = 0.25;
constexpr double reynoldsScale = 282000.0;
constexpr double reynoldsRatioExponent = 0.625;
constexpr double highReynoldsExponent = static_cast<double>(0.8F);

void countExactPowers(std::int64_t powers, std::int64_t redone) {
    ExactPowerCount& count = exactPowerCount();
    count.powers.fetch_add(powers, std::memory_order_relaxed);
    count.redone.fetch_add(redone, std::memory_order_relaxed);
}

double reynoldsFactor(double reynolds) {
    return realPower(realPower(reynolds / reynoldsScale, reynoldsRatioExponent) + 1.0, highReynoldsExponent);
}

void formPrandtlFactors(OuterFlowMemo& memo, double prandtl) {
    if (memo.formed) return;
    memo.prandtlPower = realPower(prandtl, prandtlExponent);
    memo.denominator =
        realPower(realPower(prandtlRatioNumerator / prandtl, prandtlRatioExponent) + 1.0, denominatorExponent);
    memo.formed = true;
}

// The Nusselt number from its factors, in the order of the formula: the
// high-Reynolds factor, the root, the Prandtl power, the constant, then the
// denominator and the base.
double nusseltOf(double factor, double root, const OuterFlowMemo& memo) {
    return factor * root * memo.prandtlPower * nusseltFactor / memo.denominator + nusseltBase;
}

// The outer term goes on from the coefficient before its rounding.
double termOf(const OuterFlowTerms& terms, double nusselt) {
    const double coefficient = nusselt * terms.conductivity / terms.diameter;
    return 1.0 / (coefficient * 0.5 * terms.diameter);
}

void rememberNode(OuterFlowMemo& memo, double velocity, const OuterFlowNode& node) {
    memo.hasLast = true;
    memo.lastVelocity = velocity;
    memo.lastNode = node;
}

// outerFlowGroupAhead's body, built for each vector width below: every step
// for all the group's nodes before the next step, in locals, so that the
// steps run over the nodes as vectors and the nodes' chains overlap.
// The high-Reynolds factors of a group with std::pow, once for each run of
// equal Reynolds numbers: on a long pipe neighbouring nodes often share
// their fitted velocity.
__attribute__((always_inline)) inline void plainReynoldsFactors(const double* reynolds, double* factor) {
    constexpr int lanes = outerFlowGroup;
    double distinct[lanes];
    int slot[lanes];
    int distinctCount = 0;
    for (int k = 0; k < lanes; ++k) {
        if (k == 0 || reynolds[k] != reynolds[k - 1]) distinct[distinctCount++] = reynolds[k];
        slot[k] = distinctCount - 1;
    }
    for (int d = 0; d < distinctCount; ++d) distinct[d] = reynoldsFactor(distinct[d]);
    for (int k = 0; k < lanes; ++k) factor[k] = distinct[slot[k]];
}

// Whether a group's Reynolds numbers form so few runs of equal values that
// std::pow once per run costs less than the vector powers for every lane: a
// steady stretch of the line, where the fitted velocity repeats.
__attribute__((always_inline)) inline bool fewRunsOfEqualValues(const double* reynolds) {
    constexpr int lanes = outerFlowGroup;
    constexpr int fewRuns = lanes / 8;
    int runs = 1;
    for (int k = 1; k < lanes; ++k) runs += reynolds[k] != reynolds[k - 1] ? 1 : 0;
    return runs <= fewRuns;
}

// The same with both powers in vectors (numeric/exact_power.h), each lane
// that is not decided taken again with std::pow: the same bytes.
__attribute__((always_inline)) inline void exactReynoldsFactors(const double* reynolds, double* factor) {
    constexpr int lanes = outerFlowGroup;
    double ratio[lanes];
    double inner[lanes];
    std::int64_t decided[lanes];
#pragma omp simd
    for (int k = 0; k < lanes; ++k) {
        ratio[k] = reynolds[k] / reynoldsScale;
        const dd::Pair power = fiveEighthsPower(inPowerDomain(ratio[k]));
        inner[k] = power.hi;
        decided[k] = static_cast<int>(isPositiveNormal(ratio[k])) & static_cast<int>(roundsAsStdPow(power.hi, power.lo));
    }
    std::int64_t redone = 0;
    for (int k = 0; k < lanes; ++k) {
        if (decided[k] != 0) continue;
        inner[k] = realPower(ratio[k], reynoldsRatioExponent);
        ++redone;
    }
    double base[lanes];
#pragma omp simd
    for (int k = 0; k < lanes; ++k) {
        base[k] = inner[k] + 1.0;
        const dd::Pair power = pointEightPower(inPowerDomain(base[k]));
        factor[k] = power.hi;
        decided[k] = static_cast<int>(isPositiveNormal(base[k])) & static_cast<int>(roundsAsStdPow(power.hi, power.lo));
    }
    for (int k = 0; k < lanes; ++k) {
        if (decided[k] != 0) continue;
        factor[k] = realPower(base[k], highReynoldsExponent);
        ++redone;
    }
    countExactPowers(2 * lanes, redone);
}

__attribute__((always_inline)) inline bool groupAhead(const OuterFlowTerms& terms, const double* velocity,
                                                     OuterFlowMemo& memo, double* term, double* reynolds,
                                                     bool exactPowers) {
    constexpr int lanes = outerFlowGroup;
    bool repeated = memo.hasLast;
    for (int k = 0; k < lanes; ++k) repeated = repeated && velocity[k] == memo.lastVelocity;
    if (repeated) {
        for (int k = 0; k < lanes; ++k) {
            term[k] = memo.lastNode.term;
            reynolds[k] = memo.lastNode.reynolds;
        }
        return true;
    }
    const OuterFlowTerms local = terms;
#pragma omp simd
    for (int k = 0; k < lanes; ++k) reynolds[k] = outerReynoldsOf(local, velocity[k]);
    int forced = 0;
    for (int k = 0; k < lanes; ++k) forced += forcedConvectionAt(reynolds[k], local.prandtl) ? 1 : 0;
    if (forced != lanes) return false;
    formPrandtlFactors(memo, local.prandtl);
    double factor[lanes];
    if (exactPowers && !fewRunsOfEqualValues(reynolds)) {
        exactReynoldsFactors(reynolds, factor);
    } else {
        plainReynoldsFactors(reynolds, factor);
    }
    // A negative Reynolds number has ended the group at its power already,
    // so the roots need no check of their own.
    double root[lanes];
    for (int k = 0; k < lanes; ++k) root[k] = std::sqrt(reynolds[k]);
    double nusselt[lanes];
    const OuterFlowMemo factors = memo;
#pragma omp simd
    for (int k = 0; k < lanes; ++k) {
        nusselt[k] = nusseltOf(factor[k], root[k], factors);
        term[k] = termOf(local, nusselt[k]);
    }
    constexpr int k = lanes - 1;
    rememberNode(memo, velocity[k], OuterFlowNode{reynolds[k], nusselt[k], term[k]});
    return true;
}

// The group for each vector width.
struct OuterFlowGroupAhead {
    __attribute__((always_inline)) static bool run(const OuterFlowTerms& terms, const double* velocity,
                                                   OuterFlowMemo& memo, double* term, double* reynolds,
                                                   bool exactPowers) {
        return groupAhead(terms, velocity, memo, term, reynolds, exactPowers);
    }
};

}  // namespace

ExactPowerCount& exactPowerCount() {
    static ExactPowerCount count;
    return count;
}

float computeOuterPrandtl(const Fluid& medium) {
    return static_cast<float>(static_cast<double>(medium.specificHeat) * medium.viscosity / medium.conductivity);
}

OuterFlowTerms outerFlowTerms(double outerDiameter, const Fluid& medium, float prandtl) {
    return {outerDiameter, static_cast<double>(medium.density), medium.viscosity, medium.conductivity,
            static_cast<double>(prandtl)};
}

OuterFlowNode computeOuterFlow(const OuterFlowTerms& terms, double velocity, OuterFlowMemo& memo) {
    OuterFlowNode node;
    if (!outerFlowAt(terms, velocity, memo, node)) stopWith(stops::stagnantFlow);
    return node;
}

bool outerFlowAt(const OuterFlowTerms& terms, double velocity, OuterFlowMemo& memo, OuterFlowNode& node) {
    if (memo.hasLast && velocity == memo.lastVelocity) {
        node = memo.lastNode;
        return true;
    }
    node.reynolds = outerReynoldsOf(terms, velocity);
    if (!forcedConvectionAt(node.reynolds, terms.prandtl)) return false;
    const double factor = reynoldsFactor(node.reynolds);
    const double root = mathSqrt(node.reynolds);
    formPrandtlFactors(memo, terms.prandtl);
    node.nusselt = nusseltOf(factor, root, memo);
    node.term = termOf(terms, node.nusselt);
    rememberNode(memo, velocity, node);
    return true;
}

double forcedNusseltOf(const OuterFlowTerms& terms, double reynolds, OuterFlowMemo& memo) {
    if (reynolds < 0.0) stopWith(stops::negativeVelocity);
    formPrandtlFactors(memo, terms.prandtl);
    return nusseltOf(reynoldsFactor(reynolds), mathSqrt(reynolds), memo);
}

bool outerFlowGroupAhead(const OuterFlowTerms& terms, const double* velocity, OuterFlowMemo& memo, double* term,
                         double* reynolds) {
    // The powers in vectors where there are vectors wider than the baseline's;
    // PELNAR_SIMD=off is the plain twin, std::pow for every power.
    const bool exactPowers = simdLevel() != SimdLevel::Baseline;
    return runOnWidestVectors<OuterFlowGroupAhead>(terms, velocity, memo, term, reynolds, exactPowers);
}

}  // namespace pelnar
