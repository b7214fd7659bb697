/*
 * Tests the extended run model on a level pipe carrying hot water. stateOf builds a full RunState:
 * pipe, wall layers, fluid, medium, and uniform per-node ambient arrays. The caller then picks the
 * surroundings and calls runExtendedModel. The checks compare the results against reference
 * figures, re-derive each node's surface temperature from its series resistances, and check the
 * buried shape-factor term and its depth limit.
 */
#include "model/extended_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/run_sequence.h"
#include "model/inner_flow.h"
#include "model/surroundings.h"
#include "model/wall.h"
#include "runtime/stop.h"
#include "support/fluids.h"
#include "support/node_arrays.h"

namespace pelnar {
namespace {

using testing::filledNodeArray;
using testing::fluidOf;

// A level pipe of hot water at 80 degC, 0.0002 m3/s, in surroundings at
// `ambient` everywhere with a velocity of `velocity`.
RunState stateOf(double bore, double length, double elementLength, std::vector<Layer> layers, double ambient,
                 double velocity) {
    RunState state;
    state.pi = formPi();
    state.pipe.innerDiameter = bore;
    state.pipe.roughness = 4.5e-5;
    state.pipe.pipeLength = length;
    state.pipe.elementLength = elementLength;
    // The count truncates the quotient. For example, 60 / 0.5 gives 120 elements, and so 121
    // nodes.
    state.pipe.elementCount = static_cast<std::int32_t>(length / elementLength);
    state.layers = std::move(layers);
    state.wall.resize(state.layers.size());
    // The wall gets one entry per layer before buildWall fills it from the bore outward.
    buildWall(bore, state.layers, state.wall);
    // Only the Fluid base is assigned, so the flow rate is set separately on the next line.
    static_cast<Fluid&>(state.fluid) = fluidOf(971.8F, 0.000355, 0.67, 4197.0F);
    state.fluid.flowRate = 0.0002F;
    state.medium = fluidOf(1.204F, 1.825e-05, 0.02587, 1006.0F);
    state.inletTemperature = 80.0F;
    // Every per-node array has one entry at each element end, which is elementCount + 1 entries.
    const auto nodes = static_cast<std::size_t>(state.pipe.elementCount) + 1;
    state.ambientTemperature = filledNodeArray(nodes, ambient);
    state.ambientVelocity = filledNodeArray(nodes, velocity);
    state.elementResistance = filledNodeArray(nodes, 0.0);
    state.elementCoefficient = filledNodeArray(nodes, 0.0);
    state.fluidTemperature = filledNodeArray(nodes, 0.0);
    // This runs last, once the pipe geometry and the fluid properties are both complete.
    state.innerFlow = computeInnerFlow(state.pipe, state.fluid, state.pi);
    return state;
}

Layer layerOf(double conductivity, double thickness) {
    Layer layer;
    layer.conductivity = conductivity;
    layer.thickness = thickness;
    return layer;
}

RunState bareSteelInStillAir() {
    // This is 60 m of 0.5 m elements with a single steel layer 3.9 mm thick, in air at 20 degC.
    RunState state = stateOf(0.0525, 60.0, 0.5, {layerOf(45.0, 0.0039)}, 20.0, 0.0);
    state.extensions.surroundings.kind = SurroundingsKind::Still;
    state.extensions.surroundings.expansionCoefficient = 0.00341122;
    state.extensions.surroundings.emissivity = 0.9;
    return state;
}

// This is the relative error, so the reference must be nonzero.
double relative(double value, double reference) { return std::fabs(value - reference) / std::fabs(reference); }

TEST(ExtendedRun, StillAirWithRadiationAgreesWithTheIndependentFigures) {
    RunState state = bareSteelInStillAir();
    runExtendedModel(state);
    const auto last = static_cast<std::size_t>(state.pipe.elementCount);
    EXPECT_LT(relative(state.statistics.meanCoefficient, 2.477410684), 1e-3);
    EXPECT_LT(relative(state.elementCoefficient[0], 2.539591929), 1e-3);
    // The temperature drop and the surface excess over ambient are compared, not the absolute
    // temperatures, so the 1e-3 tolerance applies to the change.
    EXPECT_LT(relative(80.0 - state.fluidTemperature[last], 80.0 - 69.99620106), 1e-3);
    EXPECT_LT(relative(state.nodeTerms.surfaceTemperature[0] - 20.0, 78.83598089 - 20.0), 1e-3);
    EXPECT_LT(relative(state.nodeTerms.surfaceTemperature[last] - 20.0, 69.07236143 - 20.0), 1e-3);
}

TEST(ExtendedRun, TheSurfaceTemperatureSatisfiesItsEquationAtEveryNode) {
    RunState state = bareSteelInStillAir();
    runExtendedModel(state);
    const SurroundingsTerms terms =
        surroundingsTerms(state.extensions.surroundings, outerDiameterOf(state.wall), state.medium,
                          state.outerFlow.prandtl);
    double wall = 0.0;
    // The wall resistance is the sum of the layer resistances in series.
    for (const LayerGeometry& layer : state.wall) wall += layer.resistance;
    for (std::size_t n = 0; n < state.fluidTemperature.size(); ++n) {
        const double surface = state.nodeTerms.surfaceTemperature[n];
        const double outer = outerTermAt(terms, 0.3, surface, 20.0);
        // The surface divides the fluid-to-ambient difference in the ratio of the outer term to
        // the total inner, wall and outer resistance.
        const double expected = 20.0 + (state.fluidTemperature[n] - 20.0) * outer / (state.nodeTerms.inner[n] + wall + outer);
        EXPECT_NEAR(surface, expected, 1e-9) << "node " << n;
    }
}

TEST(ExtendedRun, BuriedPipeTakesTheShapeFactorAndRefusesThinCover) {
    RunState state = stateOf(0.1071, 3000.0, 10.0, {layerOf(45.0, 0.0036), layerOf(0.027, 0.0447), layerOf(0.4, 0.0032)},
                             6.0, 0.0);
    state.extensions.surroundings.kind = SurroundingsKind::Buried;
    state.extensions.surroundings.soilConductivity = 1.5;
    state.extensions.surroundings.depth = 0.9;
    runExtendedModel(state);
    // The outer diameter is 0.1071 + 2 x (0.0036 + 0.0447 + 0.0032) = 0.2101, giving acosh(2 x 0.9
    // / 0.2101) / 1.5.
    const double term = std::acosh(2.0 * 0.9 / 0.2101) / 1.5;
    EXPECT_DOUBLE_EQ(state.nodeTerms.outer[0], term);

    // The first run's state is reused, with only the depth changed.
    state.extensions.surroundings.depth = 0.2101 - 1e-9;  // cover just thinner than the outer radius
    EXPECT_THROW(runExtendedModel(state), Stop);
}

}  // namespace
}  // namespace pelnar
