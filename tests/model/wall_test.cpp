#include <gtest/gtest.h>

#include "runtime/reports.h"
#include "runtime/run_end.h"
#include "model/wall.h"

namespace pelnar {
namespace {

RunState wallOf(double innerDiameter, std::initializer_list<std::pair<double, double>> layers) {
    RunState state;
    state.innerDiameter = innerDiameter;
    state.layerCount = static_cast<std::int32_t>(layers.size());
    state.layerConductivity = OneBasedArray<double>(state.layerCount);
    state.layerThickness = OneBasedArray<double>(state.layerCount);
    state.layerResistance = OneBasedArray<double>(state.layerCount);
    state.layerInnerDiameter = OneBasedArray<double>(state.layerCount);
    state.layerOuterDiameter = OneBasedArray<double>(state.layerCount);
    std::int32_t j = 0;
    for (const auto& [conductivity, thickness] : layers) {
        ++j;
        state.layerConductivity(j) = conductivity;
        state.layerThickness(j) = thickness;
    }
    buildWall(state);
    return state;
}

TEST(BuildWall, TwoLayerExample) {
    const RunState state = wallOf(0.1, {{45.0, 0.006}, {0.25, 0.02}});
    EXPECT_EQ(state.layerInnerDiameter(1), 0.1);
    EXPECT_DOUBLE_EQ(state.layerOuterDiameter(1), 0.112);
    EXPECT_EQ(state.layerInnerDiameter(2), state.layerOuterDiameter(1));
    EXPECT_DOUBLE_EQ(state.layerOuterDiameter(2), 0.152);
    EXPECT_NEAR(state.layerResistance(1), 0.002518415229, 1e-12);
    EXPECT_NEAR(state.layerResistance(2), 1.221526598, 1e-9);
    // The outer diameter is thickness * 2 + inner, the term uses the stored ratio.
    EXPECT_EQ(state.layerOuterDiameter(1), 0.006 * 2.0 + 0.1);
}

TEST(BuildWall, OneLayerIsThePipe) {
    const RunState state = wallOf(0.3, {{16.0, 0.01}});
    EXPECT_EQ(state.layerInnerDiameter(1), 0.3);
    EXPECT_EQ(state.layerOuterDiameter(1), 0.01 * 2.0 + 0.3);
}

TEST(BuildWall, ZeroThicknessLayerHasNoResistance) {
    const RunState state = wallOf(0.1, {{45.0, 0.006}, {2.0, 0.0}, {0.25, 0.02}});
    EXPECT_EQ(state.layerOuterDiameter(2), state.layerInnerDiameter(2));
    EXPECT_EQ(state.layerResistance(2), 0.0);
    EXPECT_EQ(state.layerInnerDiameter(3), state.layerOuterDiameter(1));
    // The layers around it are unchanged by it.
    const RunState without = wallOf(0.1, {{45.0, 0.006}, {0.25, 0.02}});
    EXPECT_EQ(state.layerResistance(3), without.layerResistance(2));
    EXPECT_EQ(state.layerOuterDiameter(3), without.layerOuterDiameter(2));
}

TEST(BuildWall, NegativeThicknessGivesNegativeTerm) {
    const RunState state = wallOf(0.1, {{1.0, -0.01}});
    EXPECT_LT(state.layerOuterDiameter(1), 0.1);
    EXPECT_LT(state.layerResistance(1), 0.0);
}

TEST(BuildWall, DiameterRatioOfZeroIsAMathFault) {
    try {
        wallOf(0.1, {{1.0, -0.05}});
        FAIL() << "the run went on";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.report, mathReport({"M6202", "log: SING error"}));
    }
}

}  // namespace
}  // namespace pelnar
