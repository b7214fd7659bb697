#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/inner_flow.h"
#include "support/stops.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

constexpr float runPi = 3.1415927410125732F;

// A pipe and its fluid, for the inner flow alone.
struct Bore {
    Pipe pipe;
    ConveyedFluid fluid;

    InnerFlow flow() const { return computeInnerFlow(pipe, fluid, runPi); }
    std::string stop() const {
        return testing::stopMessageOf([this] { flow(); });
    }
};

Bore turbulentExample() {
    Bore bore;
    bore.pipe.innerDiameter = 0.1;
    bore.pipe.roughness = 4.5e-5;
    bore.pipe.pipeLength = 1000.0;
    bore.fluid = testing::workedExampleFluid();
    return bore;
}

Bore laminarExample() {
    Bore bore;
    bore.pipe.innerDiameter = 0.1;
    bore.pipe.pipeLength = 1000.0;
    bore.fluid.density = 870.0F;
    bore.fluid.viscosity = 0.1;
    bore.fluid.conductivity = 0.13;
    bore.fluid.specificHeat = 1900.0F;
    bore.fluid.flowRate = 0.002F;
    return bore;
}

// With a unit bore and viscosity and the flow rate equal to pi, the Reynolds
// number is exactly 4 x density: (pi x density x 4) / (1 x 1 x pi).
Bore exactReynolds(float density, double roughness = 0.0) {
    Bore bore;
    bore.pipe.innerDiameter = 1.0;
    bore.pipe.roughness = roughness;
    bore.pipe.pipeLength = 1000.0;
    bore.fluid.density = density;
    bore.fluid.viscosity = 1.0;
    bore.fluid.conductivity = 0.6;
    bore.fluid.specificHeat = 4180.0F;
    bore.fluid.flowRate = runPi;
    return bore;
}

// The friction factor's iteration as the step makes it, stopped where the
// step stops it: the evaluations before the last, and the last one.
struct Iteration {
    std::vector<double> factors;  // the start value, then each evaluation
    std::int32_t unconverged = 0;
};

Iteration iterate(const Bore& bore, double reynolds) {
    Iteration it;
    it.factors.push_back(frictionStartValue(reynolds, bore.pipe.roughness, bore.pipe.innerDiameter));
    for (;;) {
        const double next = frictionStep(reynolds, bore.pipe.roughness, bore.pipe.innerDiameter, it.factors.back());
        const double change = std::fabs(next - it.factors.back());
        it.factors.push_back(next);
        if (change < static_cast<double>(1e-5F) || ++it.unconverged >= 100) return it;
    }
}

TEST(InnerFlow, TurbulentExample) {
    const Bore bore = turbulentExample();
    const InnerFlow flow = bore.flow();
    EXPECT_NEAR(flow.prandtl, 6.9666667, 1e-7);
    EXPECT_NEAR(flow.reynolds, 127069.3002, 1e-4);
    EXPECT_TRUE(flow.turbulent);

    const Iteration it = iterate(bore, flow.reynolds);
    ASSERT_EQ(it.factors.size(), 3U);
    EXPECT_NEAR(it.factors[0], 0.0195940009, 1e-10);
    EXPECT_NEAR(it.factors[1], 0.0195010248, 1e-10);
    EXPECT_NEAR(it.factors[2], 0.0195070723, 1e-10);
    EXPECT_NEAR(std::fabs(it.factors[1] - it.factors[0]), 9.30e-5, 1e-7);
    EXPECT_NEAR(std::fabs(it.factors[2] - it.factors[1]), 6.05e-6, 1e-8);

    // The first step did not converge, the second did.
    EXPECT_EQ(flow.frictionIterations, 1);
    EXPECT_EQ(flow.frictionFactor, it.factors[2]);
    EXPECT_NEAR(flow.nusselt, 804.93481, 1e-5);
    EXPECT_NEAR(flow.coefficient, 4829.6089, 1e-4);
    EXPECT_NEAR(flow.resistance, 0.0041411221, 1e-10);
    // The resistance goes on from the unrounded coefficient.
    const double coefficient = bore.fluid.conductivity * flow.nusselt / bore.pipe.innerDiameter;
    EXPECT_EQ(flow.resistance, static_cast<float>(1.0 / (coefficient * 0.5 * 0.1)));
}

TEST(InnerFlow, LaminarExample) {
    const Bore bore = laminarExample();
    const InnerFlow flow = bore.flow();
    EXPECT_NEAR(flow.prandtl, 1461.5385, 1e-4);
    EXPECT_NEAR(flow.reynolds, 221.54369, 1e-5);
    const double g = bore.pipe.innerDiameter * flow.reynolds * flow.prandtl / bore.pipe.pipeLength;
    EXPECT_NEAR(g, 32.379461, 1e-6);
    EXPECT_NEAR(flow.nusselt, 5.1560368, 1e-7);
    EXPECT_NEAR(flow.coefficient, 6.7028479, 1e-7);
    EXPECT_NEAR(flow.resistance, 2.9838064, 1e-7);
    EXPECT_FALSE(flow.turbulent);
    EXPECT_EQ(flow.frictionFactor, 0.0);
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
        const InnerFlow flow = exactReynolds(c.density).flow();
        EXPECT_EQ(flow.reynolds, c.reynolds);
        EXPECT_EQ(flow.turbulent, c.turbulent) << c.reynolds;
        EXPECT_EQ(flow.frictionFactor > 0.0, c.turbulent) << c.reynolds;
        EXPECT_GT(flow.resistance, 0.0F);
    }
}

TEST(InnerFlow, AboveTheRangeStopsAfterTheIteration) {
    const Bore bore = exactReynolds(1250001.0F);
    EXPECT_EQ(bore.stop(), "Inner flow is out of Nusselt Number valid range");
    // The friction factor converges before the range is tested.
    EXPECT_LT(iterate(bore, 5000004.0).unconverged, 100);
}

TEST(InnerFlow, NoFlowIsRejected) {
    for (const float flowRate : {0.0F, -0.01F}) {
        Bore bore = turbulentExample();
        bore.fluid.flowRate = flowRate;
        EXPECT_EQ(bore.stop(), "Error in inner flow parameters") << flowRate;
    }
}

// Near Reynolds 3e8 the fixed point of the friction relation turns unstable
// and a slightly negative roughness (a rough bore cannot be negative, but the
// input accepts it) puts the iteration on a two-cycle. Just inside that band
// the iteration lingers and converges on its 100th evaluation.
TEST(InnerFlow, ConvergenceOnTheLastEvaluationIsAccepted) {
    const Bore bore = exactReynolds(75000000.0F, -4.75526e-7);
    const Iteration it = iterate(bore, 3.0e8);
    EXPECT_EQ(it.unconverged, 99);
    EXPECT_EQ(it.factors.size(), 101U);
    // Converged, so the next check speaks: the range.
    EXPECT_EQ(bore.stop(), "Inner flow is out of Nusselt Number valid range");
}

TEST(InnerFlow, DivergenceIsReportedBeforeTheRange) {
    const Bore bore = exactReynolds(75000000.0F, -4.76e-7);
    EXPECT_EQ(iterate(bore, 3.0e8).unconverged, 100);
    const std::string message = "Divergence in internal friction factor." + std::string(15, ' ') + "\t\t\t\t" +
                                "Check innermost surface parameters";
    EXPECT_EQ(bore.stop(), message);
}

}  // namespace
}  // namespace pelnar
