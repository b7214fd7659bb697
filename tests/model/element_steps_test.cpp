#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#include "model/element_coefficients.h"
#include "model/march.h"
#include "model/statistics.h"
#include "model/inner_flow.h"
#include "runtime/reports.h"
#include "runtime/run_end.h"
#include "support/node_arrays.h"
#include "support/stops.h"
#include "support/worked_example.h"
#include "model/outer_flow.h"
#include "model/wall.h"

namespace pelnar {
namespace {

using testing::stopMessageOf;

constexpr const char* unstableMessage = "Temperature march unstable. Shorten the elements or check the fluid data";

// The pipe of the wall, inner-flow and outer-flow examples, with the medium
// at 10 and velocity 0.5 along the whole pipe.
RunState examplePipe(std::int32_t elementCount) {
    RunState state;
    state.pi = 3.1415927410125732F;
    state.pipe.innerDiameter = 0.1;
    state.pipe.roughness = 4.5e-5;
    state.pipe.pipeLength = 1000.0;
    state.pipe.elementLength = 10.0;
    state.pipe.elementCount = elementCount;
    const auto nodes = static_cast<std::size_t>(elementCount) + 1;
    state.ambientTemperature = testing::filledNodeArray(nodes, 10.0);
    state.ambientVelocity = testing::filledNodeArray(nodes, 0.5);
    state.elementResistance = testing::filledNodeArray(nodes, 0.0);
    state.elementCoefficient = testing::filledNodeArray(nodes, 0.0);
    state.fluidTemperature = testing::filledNodeArray(nodes, 0.0);

    state.layers.resize(2);
    state.layers[0].conductivity = 45.0;
    state.layers[0].thickness = 0.006;
    state.layers[1].conductivity = 0.25;
    state.layers[1].thickness = 0.02;
    state.wall.resize(2);
    buildWall(state.pipe.innerDiameter, state.layers, state.wall);

    state.fluid = testing::workedExampleFluid();
    state.innerFlow = computeInnerFlow(state.pipe, state.fluid, state.pi);
    state.medium = testing::workedExampleMedium();
    state.inletTemperature = 60.0F;
    return state;
}

// The three steps on a run state, as the run sequence takes them.
double elements(RunState& state) {
    const ElementSums sums =
        computeElementCoefficients(elementInputsOf(state), state.elementResistance, state.elementCoefficient);
    state.outerFlow = sums.outerFlow;
    return sums.coefficientSum;
}
void statistics(RunState& state, double coefficientSum) {
    state.statistics = computeStatistics(state.elementCoefficient, coefficientSum);
}
void march(RunState& state) {
    state.massFlowRate = massFlowRateOf(state.fluid);
    marchTemperature(marchInputsOf(state), state.inletTemperature, state.fluidTemperature);
}
void statisticsAndMarch(RunState& state, double coefficientSum) {
    state.massFlowRate = massFlowRateOf(state.fluid);
    state.statistics = computeStatisticsAndMarch(state.elementCoefficient, coefficientSum, marchInputsOf(state),
                                                 state.inletTemperature, state.fluidTemperature);
}

TEST(ElementSteps, Example) {
    RunState state = examplePipe(100);
    const double sum = elements(state);
    for (std::size_t i = 0; i <= 100; ++i) {
        EXPECT_NEAR(state.elementResistance[i], 0.1967566596, 1e-10);
        EXPECT_NEAR(state.elementCoefficient[i], 5.082420092, 1e-9);
    }
    // The sum: outer term first, then the inner term and the layers, then
    // one division by twice the single-precision pi.
    EXPECT_NEAR(state.elementResistance[0] * 6.2831854820251465, 1.236258587, 1e-9);
    EXPECT_EQ(state.elementCoefficient[7], 1.0 / state.elementResistance[7]);

    statistics(state, sum);
    EXPECT_NEAR(state.statistics.meanCoefficient, 5.0824223, 1e-7);
    EXPECT_NEAR(state.statistics.coefficientDeviation, 2.1640815e-06, 1e-13);

    march(state);
    EXPECT_NEAR(state.massFlowRate, 9.979999777, 1e-9);
    EXPECT_EQ(state.massFlowRate, static_cast<double>(0.01F) * 998.0);
    EXPECT_EQ(state.fluidTemperature[0], 60.0);
    EXPECT_NEAR(state.fluidTemperature[1], 59.939083667, 1e-9);
    EXPECT_NEAR(state.fluidTemperature[2], 59.878241551, 1e-9);
    EXPECT_NEAR(state.fluidTemperature[3], 59.817473559, 1e-9);
    EXPECT_NEAR(state.fluidTemperature[50], 57.043350823, 1e-9);
    EXPECT_NEAR(state.fluidTemperature[100], 54.261537132, 1e-9);
    // One velocity along the pipe: one Reynolds number.
    EXPECT_NEAR(state.outerFlow.lowestReynolds, 72129.630, 1e-3);
    EXPECT_EQ(state.outerFlow.lowestReynolds, state.outerFlow.highestReynolds);
}

// The outer term comes first: with it, 1 + o + 2^53 rounds up to 2^53 + 2
// and the last layer leaves exactly 2; summing the run-wide terms first
// would lose the 1 and give o alone.
TEST(ElementSteps, ResistanceIsSummedFromTheOuterTerm) {
    RunState state = examplePipe(0);
    state.innerFlow.resistance = 1.0F;
    state.wall[0].resistance = 9007199254740992.0;
    state.wall[1].resistance = -9007199254740992.0;
    elements(state);
    EXPECT_EQ(state.elementResistance[0], 2.0 / 6.2831854820251465);
}

// The run traps invalid, divide-by-zero and overflow; a normal pipe must not
// raise any of them on the way.
TEST(ElementSteps, ExampleRaisesNoTrappedFlag) {
    std::feclearexcept(FE_ALL_EXCEPT);
    RunState state = examplePipe(100);
    statistics(state, elements(state));
    march(state);
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

TEST(ElementSteps, SingleNode) {
    RunState state = examplePipe(0);
    statistics(state, elements(state));
    march(state);
    // The mean is the rounded coefficient and the deviation the size of that rounding.
    EXPECT_EQ(state.statistics.meanCoefficient, static_cast<float>(state.elementCoefficient[0]));
    EXPECT_NEAR(state.statistics.coefficientDeviation, 2.2010504e-07, 1e-14);
    EXPECT_EQ(state.fluidTemperature[0], 60.0);
}

TEST(ElementSteps, StagnantNodeStopsTheLoop) {
    RunState state = examplePipe(4);
    state.ambientVelocity[2] = 0.0;
    state.elementCoefficient = testing::filledNodeArray(5, -1.0);
    EXPECT_EQ(stopMessageOf([&] { elements(state); }), "Outer flow is stagnant and no forced convection");
    EXPECT_GT(state.elementCoefficient[1], 0.0);
    EXPECT_EQ(state.elementCoefficient[2], -1.0);
    EXPECT_EQ(state.elementCoefficient[3], -1.0);
}

TEST(ElementSteps, TemperatureFollowsTheMedium) {
    RunState state = examplePipe(3);
    elements(state);
    state.inletTemperature = 10.0F;
    state.ambientTemperature = testing::nodeArrayOf({10.0, 10.0, 30.0, 30.0});
    march(state);
    // Equal temperatures: no change over the element; a warmer medium warms the fluid.
    EXPECT_EQ(state.fluidTemperature[1], 10.0);
    EXPECT_EQ(state.fluidTemperature[2], 10.0);
    EXPECT_GT(state.fluidTemperature[3], 10.0);
    const double step = 20.0 / (state.elementResistance[2] / 10.0 * state.massFlowRate * 4180.0);
    EXPECT_EQ(state.fluidTemperature[3], 10.0 - (10.0 - 30.0) / (state.elementResistance[2] / 10.0 * state.massFlowRate * 4180.0));
    EXPECT_NEAR(state.fluidTemperature[3], 10.0 + step, 1e-12);
}

// A step whose denominator is below 1 would carry the fluid past the
// medium's temperature: the march refuses it before any step is taken. A
// denominator of exactly 1 takes the fluid to the medium's temperature.
TEST(ElementSteps, StepsBelowOneAreRefusedBeforeTheFirstStep) {
    const struct {
        double secondResistance;
        float specificHeat;
        bool stops;
    } cases[] = {{10.0, 1.0F, false}, {0x1.3ffffffffffffp+3, 1.0F, true}, {10.0, 0.0F, true}, {-10.0, 1.0F, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondResistance);
        RunState state = examplePipe(2);
        state.fluid.flowRate = 1.0F;
        state.fluid.density = 1.0F;
        state.fluid.specificHeat = c.specificHeat;
        state.elementResistance = testing::nodeArrayOf({10.0, c.secondResistance, 10.0});
        state.fluidTemperature = testing::filledNodeArray(3, -1.0);
        if (c.stops) {
            EXPECT_EQ(stopMessageOf([&] { march(state); }), unstableMessage);
            EXPECT_EQ(state.fluidTemperature[1], -1.0);
        } else {
            march(state);
            EXPECT_EQ(state.fluidTemperature[1], 10.0);
            EXPECT_EQ(state.fluidTemperature[2], 10.0);
        }
    }
}

// On a long pipe the march runs beside the statistics; the outcome is that of
// the two in order, also when the march meets a zero resistance, whose step
// is refused as unstable.
TEST(ElementSteps, LongPipeStatisticsAndMarchAreThoseInOrder) {
    const std::int32_t elementCount = 100000;
    for (const bool zeroResistance : {false, true}) {
        RunState together = examplePipe(elementCount);
        RunState inOrder = examplePipe(elementCount);
        double sum = 0.0;
        for (RunState* state : {&together, &inOrder}) {
            for (std::int32_t i = 0; i <= elementCount; ++i) {
                state->ambientTemperature[static_cast<std::size_t>(i)] = 10.0 + 5.0 * i / elementCount;
            }
            sum = elements(*state);
            if (zeroResistance) state->elementResistance[70000] = 0.0;
        }
        if (zeroResistance) {
            EXPECT_EQ(stopMessageOf([&] { statisticsAndMarch(together, sum); }), unstableMessage);
            statistics(inOrder, sum);
            EXPECT_EQ(stopMessageOf([&] { march(inOrder); }), unstableMessage);
            continue;
        }
        statisticsAndMarch(together, sum);
        statistics(inOrder, sum);
        march(inOrder);
        EXPECT_EQ(together.statistics.meanCoefficient, inOrder.statistics.meanCoefficient);
        EXPECT_EQ(together.statistics.coefficientDeviation, inOrder.statistics.coefficientDeviation);
        EXPECT_EQ(together.massFlowRate, inOrder.massFlowRate);
        for (std::int32_t i = 0; i <= elementCount; ++i) {
            const auto n = static_cast<std::size_t>(i);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(together.fluidTemperature[n]),
                      std::bit_cast<std::uint64_t>(inOrder.fluidTemperature[n]))
                << i;
        }
    }
}

// A long pipe, whose node loop runs both halves ahead, in groups of nodes on
// two threads, gives what the loop gives node by node in order, and stops
// where it stops. Its velocities change at every node, every sixth node and
// not at all, so that groups hold repeated velocities in every way.
TEST(ElementSteps, LongPipeMatchesTheLoopInOrder) {
    const std::int32_t elementCount = 200000;
    RunState state = examplePipe(elementCount);
    for (std::int32_t i = 0; i <= elementCount; ++i) {
        const double everyNode = 0.2 + 0.6 * i / elementCount;
        const double everySixth = 0.2 + 0.6 * (i / 6) / (elementCount / 6);
        state.ambientVelocity[static_cast<std::size_t>(i)] = i < 60000 ? everySixth : i < 70001 ? 0.5 : everyNode;
    }
    const double coefficientSum = elements(state);

    const OuterFlowTerms terms =
        outerFlowTerms(state.wall.back().outerDiameter, state.medium, computeOuterPrandtl(state.medium));
    OuterFlowMemo memo;
    // Past 65 536 elements the running sum is double.
    double sum = 0.0;
    double lowest = 1e300;
    double highest = 0.0;
    std::vector<double> expected;
    for (std::int32_t i = 0; i <= elementCount; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const OuterFlowNode flow = computeOuterFlow(terms, state.ambientVelocity[n], memo);
        lowest = std::min(lowest, flow.reynolds);
        highest = std::max(highest, flow.reynolds);
        double resistance = flow.term + static_cast<double>(state.innerFlow.resistance);
        for (const LayerGeometry& layer : state.wall) resistance += layer.resistance;
        resistance /= static_cast<double>(state.pi) * 2.0;
        expected.push_back(resistance);
        ASSERT_EQ(state.elementResistance[n], resistance) << i;
        ASSERT_EQ(state.elementCoefficient[n], 1.0 / resistance) << i;
        sum = 1.0 / resistance + sum;
    }
    EXPECT_EQ(coefficientSum, sum);
    EXPECT_EQ(state.outerFlow.lowestReynolds, lowest);
    EXPECT_EQ(state.outerFlow.highestReynolds, highest);

    // A velocity that reaches zero late in the pipe stops the run there, and
    // the nodes before it are kept.
    const std::size_t stagnant = 150000;
    state.ambientVelocity[stagnant] = 0.0;
    state.elementResistance[stagnant - 1] = -1.0;
    state.elementResistance[stagnant + 1] = -1.0;
    EXPECT_EQ(stopMessageOf([&] { elements(state); }), "Outer flow is stagnant and no forced convection");
    EXPECT_EQ(state.elementResistance[stagnant - 1], expected[stagnant - 1]);
    EXPECT_EQ(state.elementResistance[stagnant + 1], -1.0);

    // A negative viscosity makes the Prandtl number and every Reynolds number
    // negative: the flow is forced, and the first node's power of a negative
    // ratio fails. The groups ahead meet it in every lane, and the run in
    // order reports it at the first node.
    state.medium.viscosity = -state.medium.viscosity;
    for (std::int32_t i = 0; i <= elementCount; ++i) {
        state.ambientVelocity[static_cast<std::size_t>(i)] = 0.5 + 1e-6 * i;
    }
    try {
        elements(state);
        ADD_FAILURE() << "no report";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.report, mathReport({"M6201", "**: DOMAIN error"}));
    }
}

}  // namespace
}  // namespace pelnar
