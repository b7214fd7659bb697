#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/outer_flow.h"
#include "runtime/switches.h"
#include "support/stops.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

OuterFlowTerms exampleTerms() {
    const Fluid seawater = testing::workedExampleMedium();
    return outerFlowTerms(0.152, seawater, computeOuterPrandtl(seawater));
}

TEST(OuterFlow, Example) {
    const Fluid seawater = testing::workedExampleMedium();
    const float prandtl = computeOuterPrandtl(seawater);
    EXPECT_NEAR(prandtl, 7.1820002, 1e-7);
    const OuterFlowTerms terms = outerFlowTerms(0.152, seawater, prandtl);
    OuterFlowMemo memo;
    const OuterFlowNode node = computeOuterFlow(terms, 0.5, memo);
    EXPECT_NEAR(node.reynolds, 72129.630, 1e-3);
    EXPECT_NEAR(node.reynolds * prandtl, 518035.01, 1e-2);
    EXPECT_NEAR(node.nusselt, 412.92702, 1e-5);
    const double coefficient = node.nusselt * 0.6 / 0.152;
    EXPECT_NEAR(coefficient, 1629.9751, 1e-4);
    EXPECT_NEAR(node.term, 0.0080724515, 1e-10);
    // The term is formed from the unrounded coefficient, and kept unrounded.
    EXPECT_EQ(node.term, 1.0 / (coefficient * 0.5 * 0.152));
    EXPECT_NE(static_cast<double>(static_cast<float>(node.term)), node.term);
}

// What the memo keeps from node to node, and what a group ahead gives, is
// what each node gives on its own.
TEST(OuterFlow, WhatIsKeptFromNodeToNodeIsExact) {
    const OuterFlowTerms terms = exampleTerms();
    std::vector<double> velocities(outerFlowGroup);
    for (std::size_t k = 0; k < velocities.size(); ++k) {
        const double pattern[] = {0.5, 0.5, 0.37, 2.9, 2.9, 2.9, 0.011};
        velocities[k] = pattern[k % std::size(pattern)] * (1.0 + static_cast<double>(k / 7) / 64.0);
    }
    OuterFlowMemo kept;
    double terms64[outerFlowGroup];
    double reynolds64[outerFlowGroup];
    OuterFlowMemo groupMemo;
    ASSERT_TRUE(outerFlowGroupAhead(terms, velocities.data(), groupMemo, terms64, reynolds64));
    for (std::size_t k = 0; k < velocities.size(); ++k) {
        const OuterFlowNode reused = computeOuterFlow(terms, velocities[k], kept);
        OuterFlowMemo fresh;
        const OuterFlowNode alone = computeOuterFlow(terms, velocities[k], fresh);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(reused.term), std::bit_cast<std::uint64_t>(alone.term)) << k;
        EXPECT_EQ(reused.nusselt, alone.nusselt) << k;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(terms64[k]), std::bit_cast<std::uint64_t>(alone.term)) << k;
        EXPECT_EQ(reynolds64[k], alone.reynolds) << k;
    }
    EXPECT_TRUE(kept.formed);
}

// The groups take their powers in vectors (where the run has vectors wider
// than the baseline's): over velocities that give every node a Reynolds
// number of its own, from the forced-convection limit to far beyond any
// pipe, every group's terms are those of the nodes on their own, which take
// std::pow; and some of the powers were taken again with std::pow.
TEST(OuterFlow, GroupsInVectorsGiveTheNodesOwnTerms) {
    const OuterFlowTerms terms = exampleTerms();
    const ExactPowerCount& count = exactPowerCount();
    const std::int64_t powersBefore = count.powers.load();
    const std::int64_t redoneBefore = count.redone.load();
    constexpr std::size_t groups = 4000;
    std::vector<double> velocities(groups * outerFlowGroup);
    for (std::size_t k = 0; k < velocities.size(); ++k) {
        // Velocities from about 1e-5 to 30 m/s, spread in their logarithm.
        velocities[k] = 1e-5 * std::pow(3e6, static_cast<double>(k) / static_cast<double>(velocities.size()));
    }
    std::size_t differ = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        OuterFlowMemo groupMemo;
        double term[outerFlowGroup];
        double reynolds[outerFlowGroup];
        const double* group = velocities.data() + g * outerFlowGroup;
        ASSERT_TRUE(outerFlowGroupAhead(terms, group, groupMemo, term, reynolds));
        for (int k = 0; k < outerFlowGroup; ++k) {
            OuterFlowMemo fresh;
            const OuterFlowNode alone = computeOuterFlow(terms, group[k], fresh);
            differ += std::bit_cast<std::uint64_t>(term[k]) != std::bit_cast<std::uint64_t>(alone.term) ? 1 : 0;
        }
    }
    EXPECT_EQ(differ, 0U);
    if (simdLevel() != SimdLevel::Baseline) {
        const std::int64_t powers = count.powers.load() - powersBefore;
        const std::int64_t redone = count.redone.load() - redoneBefore;
        EXPECT_EQ(powers, static_cast<std::int64_t>(2 * velocities.size()));
        EXPECT_GT(redone, 0);
        EXPECT_LT(redone, powers / 5);
    }
}

// Unit diameter, density, viscosity and Prandtl number: the product of the
// test is the velocity itself.
TEST(OuterFlow, ForcedConvectionLimit) {
    struct Case {
        double velocity;
        bool passes;
    } cases[] = {
        {static_cast<double>(0.2F), true},  // equal to the limit, 0.20000000298023224
        {0.2, false},                       // the double nearest 0.2 lies below it
        {0.0, false},
        {-1.0, false},
    };
    Fluid unit;
    unit.density = 1.0F;
    unit.viscosity = 1.0;
    unit.conductivity = 1.0;
    unit.specificHeat = 1.0F;
    ASSERT_EQ(computeOuterPrandtl(unit), 1.0F);
    const OuterFlowTerms terms = outerFlowTerms(1.0, unit, 1.0F);
    for (const Case& c : cases) {
        OuterFlowMemo memo;
        if (c.passes) {
            const OuterFlowNode node = computeOuterFlow(terms, c.velocity, memo);
            EXPECT_EQ(node.reynolds, c.velocity);
            EXPECT_GT(node.term, 0.0);
        } else {
            EXPECT_EQ(testing::stopMessageOf([&] { computeOuterFlow(terms, c.velocity, memo); }),
                      "Outer flow is stagnant and no forced convection")
                << c.velocity;
        }
    }
}

}  // namespace
}  // namespace pelnar
