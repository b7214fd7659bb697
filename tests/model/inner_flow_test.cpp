#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/inner_flow.h"
#include "support/console_capture.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::stopConsole;
using testing::StopCapture;

constexpr float runPi = 3.1415927410125732F;

RunState turbulentExample() {
    RunState state;
    state.pi = runPi;
    state.innerDiameter = 0.1;
    state.roughness = 4.5e-5;
    state.pipeLength = 1000.0;
    testing::setWorkedExampleFluid(state);
    return state;
}

RunState laminarExample() {
    RunState state;
    state.pi = runPi;
    state.innerDiameter = 0.1;
    state.pipeLength = 1000.0;
    state.innerDensity = 870.0F;
    state.innerViscosity = 0.1;
    state.innerConductivity = 0.13;
    state.innerSpecificHeat = 1900.0F;
    state.flowRate = 0.002F;
    return state;
}

// With a unit bore and viscosity and the flow rate equal to pi, the Reynolds
// number is exactly 4 x density: (pi x density x 4) / (1 x 1 x pi).
RunState exactReynolds(float density, double roughness = 0.0) {
    RunState state;
    state.pi = runPi;
    state.innerDiameter = 1.0;
    state.roughness = roughness;
    state.pipeLength = 1000.0;
    state.innerDensity = density;
    state.innerViscosity = 1.0;
    state.innerConductivity = 0.6;
    state.innerSpecificHeat = 4180.0F;
    state.flowRate = runPi;
    state.frictionIterations = -1;  // shows whether the turbulent branch ran
    return state;
}

TEST(InnerFlow, TurbulentExample) {
    RunState state = turbulentExample();
    StopCapture console;
    computeInnerFlow(state, console.writer());
    EXPECT_NEAR(state.innerPrandtl, 6.9666667, 1e-7);
    EXPECT_NEAR(state.innerReynolds, 127069.3002, 1e-4);

    const double start = frictionStartValue(state);
    const double first = frictionStep(state, start);
    const double second = frictionStep(state, first);
    EXPECT_NEAR(start, 0.0195940009, 1e-10);
    EXPECT_NEAR(first, 0.0195010248, 1e-10);
    EXPECT_NEAR(second, 0.0195070723, 1e-10);
    EXPECT_NEAR(std::fabs(first - start), 9.30e-5, 1e-7);

    // The first step did not converge, the second did.
    EXPECT_EQ(state.frictionIterations, 1);
    EXPECT_EQ(state.frictionTolerance, 9.999999747378752e-06);
    EXPECT_EQ(state.previousFriction, first);
    EXPECT_EQ(state.frictionFactor, second);
    EXPECT_NEAR(state.frictionChange, 6.05e-6, 1e-8);
    EXPECT_NEAR(state.innerNusselt, 804.93481, 1e-5);
    EXPECT_NEAR(state.innerCoefficient, 4829.6089, 1e-4);
    EXPECT_NEAR(state.innerResistance, 0.0041411221, 1e-10);
    // The resistance goes on from the unrounded coefficient.
    const double coefficient = state.innerConductivity * state.innerNusselt / state.innerDiameter;
    EXPECT_EQ(state.innerResistance, static_cast<float>(1.0 / (coefficient * 0.5 * 0.1)));
    EXPECT_EQ(console.text(), "");
}

TEST(InnerFlow, LaminarExample) {
    RunState state = laminarExample();
    StopCapture console;
    computeInnerFlow(state, console.writer());
    EXPECT_NEAR(state.innerPrandtl, 1461.5385, 1e-4);
    EXPECT_NEAR(state.innerReynolds, 221.54369, 1e-5);
    const double g = state.innerDiameter * state.innerReynolds * state.innerPrandtl / state.pipeLength;
    EXPECT_NEAR(g, 32.379461, 1e-6);
    EXPECT_NEAR(state.innerNusselt, 5.1560368, 1e-7);
    EXPECT_NEAR(state.innerCoefficient, 6.7028479, 1e-7);
    EXPECT_NEAR(state.innerResistance, 2.9838064, 1e-7);
    EXPECT_EQ(state.frictionFactor, 0.0);
}

TEST(InnerFlow, RegimeLimits) {
    const float aboveLaminar = std::nextafter(575.0F, 1000.0F);
    struct Case {
        float density;
        double reynolds;
        bool turbulent;
    } cases[] = {
        {575.0F, 2300.0, false},                                       // the limit itself is laminar
        {aboveLaminar, static_cast<double>(aboveLaminar) * 4.0, true},  // anything above is turbulent
        {1250000.0F, 5000000.0, true},                                  // the top of the range is accepted
    };
    for (const Case& c : cases) {
        RunState state = exactReynolds(c.density);
        StopCapture console;
        computeInnerFlow(state, console.writer());
        EXPECT_EQ(state.innerReynolds, c.reynolds);
        EXPECT_EQ(state.frictionIterations >= 0, c.turbulent) << c.reynolds;
        EXPECT_EQ(state.frictionFactor > 0.0, c.turbulent) << c.reynolds;
        EXPECT_GT(state.innerResistance, 0.0F);
        EXPECT_EQ(console.text(), "");
    }
}

TEST(InnerFlow, AboveTheRangeStopsAfterTheIteration) {
    RunState state = exactReynolds(1250001.0F);
    StopCapture console;
    const std::string bytes = console.stopOf([&] { computeInnerFlow(state, console.writer()); });
    EXPECT_EQ(bytes, stopConsole("Inner flow is out of Nusselt Number valid range"));
    EXPECT_GT(state.innerReynolds, 5000000.0);
    // The friction factor had converged before the range was tested.
    EXPECT_GE(state.frictionIterations, 0);
    EXPECT_LT(state.frictionChange, state.frictionTolerance);
    EXPECT_EQ(state.innerNusselt, 0.0);
}

TEST(InnerFlow, NoFlowIsRejected) {
    for (const float flowRate : {0.0F, -0.01F}) {
        RunState state = turbulentExample();
        state.flowRate = flowRate;
        StopCapture console;
        const std::string bytes = console.stopOf([&] { computeInnerFlow(state, console.writer()); });
        EXPECT_EQ(bytes, stopConsole("Error in inner flow parameters")) << flowRate;
        EXPECT_EQ(state.innerResistance, 0.0F);
    }
}

// Near Reynolds 3e8 the fixed point of the friction relation turns unstable
// and a slightly negative roughness (a rough bore cannot be negative, but the
// input accepts it) puts the iteration on a two-cycle. Just inside that band
// the iteration lingers and converges on its 100th evaluation.
TEST(InnerFlow, ConvergenceOnTheLastEvaluationIsAccepted) {
    RunState state = exactReynolds(75000000.0F, -4.75526e-7);
    StopCapture console;
    const std::string bytes = console.stopOf([&] { computeInnerFlow(state, console.writer()); });
    EXPECT_EQ(state.innerReynolds, 3.0e8);
    EXPECT_EQ(state.frictionIterations, 99);
    EXPECT_LT(state.frictionChange, state.frictionTolerance);
    // Converged, so the next check speaks: the range.
    EXPECT_EQ(bytes, stopConsole("Inner flow is out of Nusselt Number valid range"));
}

TEST(InnerFlow, DivergenceIsReportedBeforeTheRange) {
    RunState state = exactReynolds(75000000.0F, -4.76e-7);
    StopCapture console;
    const std::string bytes = console.stopOf([&] { computeInnerFlow(state, console.writer()); });
    EXPECT_EQ(state.frictionIterations, 100);
    EXPECT_GE(state.frictionChange, state.frictionTolerance);
    // One 92-character item, split on the console after its 79th character.
    const std::string message = "Divergence in internal friction factor." + std::string(15, ' ') + "\t\t\t\t" +
                                "Check innermost surface parameters";
    ASSERT_EQ(message.size(), 92U);
    EXPECT_EQ(bytes, message.substr(0, 79) + "\r\nce parameters\r\nStop - Program terminated.\r\n\r\n");
}

}  // namespace
}  // namespace pelnar
