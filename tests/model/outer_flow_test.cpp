#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "model/outer_flow.h"
#include "support/console_capture.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::stopConsole;
using testing::StopCapture;

RunState outerState(double diameter, std::vector<double> velocities) {
    RunState state;
    state.layerCount = 1;
    state.layerOuterDiameter = OneBasedArray<double>(1);
    state.layerOuterDiameter(1) = diameter;
    state.ambientVelocity = NodeArray(velocities);
    state.elementCount = static_cast<std::int32_t>(state.ambientVelocity.size()) - 1;
    return state;
}

RunState outerExample(std::vector<double> velocities = {0.5}) {
    RunState state = outerState(0.152, std::move(velocities));
    testing::setWorkedExampleMedium(state);
    return state;
}

TEST(OuterFlow, Example) {
    RunState state = outerExample();
    StopCapture console;
    computeOuterPrandtl(state);
    const double term = computeOuterFlow(state, console.writer(), 0);
    EXPECT_NEAR(state.outerPrandtl, 7.1820002, 1e-7);
    EXPECT_NEAR(state.outerReynolds, 72129.630, 1e-3);
    EXPECT_NEAR(state.outerReynolds * state.outerPrandtl, 518035.01, 1e-2);
    EXPECT_NEAR(state.outerNusselt, 412.92702, 1e-5);
    EXPECT_NEAR(state.outerCoefficient, 1629.9751, 1e-4);
    EXPECT_NEAR(term, 0.0080724515, 1e-10);
    // The term is returned before its rounding; the stored value is rounded,
    // and the term is formed from the unrounded coefficient.
    EXPECT_EQ(state.outerResistance, static_cast<float>(term));
    EXPECT_NE(static_cast<double>(state.outerResistance), term);
    const double coefficient = state.outerNusselt * 0.6 / 0.152;
    EXPECT_EQ(term, 1.0 / (coefficient * 0.5 * 0.152));
    EXPECT_EQ(console.text(), "");
}

TEST(OuterFlow, WhatIsKeptFromNodeToNodeIsExact) {
    RunState state = outerExample({0.5, 0.5, 0.37, 2.9, 2.9, 2.9, 0.011});
    StopCapture console;
    computeOuterPrandtl(state);
    OuterFlowMemo memo;
    for (std::int32_t i = 0; i <= state.elementCount; ++i) {
        const double reused = computeOuterFlow(state, console.writer(), i, memo);
        const double nusselt = state.outerNusselt;
        const double fresh = computeOuterFlow(state, console.writer(), i);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(reused), std::bit_cast<std::uint64_t>(fresh)) << i;
        EXPECT_EQ(nusselt, state.outerNusselt) << i;
    }
    EXPECT_TRUE(memo.formed);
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
    for (const Case& c : cases) {
        RunState state = outerState(1.0, {c.velocity});
        state.outerDensity = 1.0F;
        state.outerViscosity = 1.0;
        state.outerConductivity = 1.0;
        state.outerSpecificHeat = 1.0F;
        computeOuterPrandtl(state);
        ASSERT_EQ(state.outerPrandtl, 1.0F);
        StopCapture console;
        if (c.passes) {
            const double term = computeOuterFlow(state, console.writer(), 0);
            EXPECT_EQ(state.outerReynolds, c.velocity);
            EXPECT_GT(term, 0.0);
            EXPECT_EQ(console.text(), "");
        } else {
            const std::string bytes = console.stopOf([&] { computeOuterFlow(state, console.writer(), 0); });
            EXPECT_EQ(bytes, stopConsole("Outer flow is stagnant and no forced convection")) << c.velocity;
            EXPECT_EQ(state.outerNusselt, 0.0);
        }
    }
}

}  // namespace
}  // namespace pelnar
