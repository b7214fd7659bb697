/*
 * Tests the wall geometry that buildWall derives from layers listed from the bore outwards. wallOf
 * turns (conductivity, thickness) rows into layers and hands buildWall an output vector of the
 * same length to fill. The tests check three things: each outer diameter is the inner one plus
 * twice the thickness, each layer starts at the previous layer's outer diameter, and each layer
 * gets a resistance term. Zero, negative and collapsing thicknesses are covered, and a collapsing
 * one ends the run with a math report.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "runtime/reports.h"
#include "runtime/run_end.h"
#include "model/wall.h"

namespace pelnar {
namespace {

// The wall of the layers given as (conductivity, thickness), from the bore out.
std::vector<LayerGeometry> wallOf(double innerDiameter, std::initializer_list<std::pair<double, double>> rows) {
    std::vector<Layer> layers;
    for (const auto& [conductivity, thickness] : rows) {
        Layer layer;
        layer.conductivity = conductivity;
        layer.thickness = thickness;
        layers.push_back(layer);
    }
    // buildWall writes into this vector rather than growing it, so it must already hold one entry
    // per layer.
    std::vector<LayerGeometry> wall(layers.size());
    buildWall(innerDiameter, layers, wall);
    return wall;
}

TEST(BuildWall, TwoLayerExample) {
    const auto wall = wallOf(0.1, {{45.0, 0.006}, {0.25, 0.02}});
    EXPECT_EQ(wall[0].innerDiameter, 0.1);
    // 0.1 + 2 * 0.006 = 0.112, and the next layer adds 2 * 0.02 to reach 0.152.
    EXPECT_DOUBLE_EQ(wall[0].outerDiameter, 0.112);
    EXPECT_EQ(wall[1].innerDiameter, wall[0].outerDiameter);
    EXPECT_DOUBLE_EQ(wall[1].outerDiameter, 0.152);
    EXPECT_NEAR(wall[0].resistance, 0.002518415229, 1e-12);
    EXPECT_NEAR(wall[1].resistance, 1.221526598, 1e-9);
    // The outer diameter is thickness * 2 + inner, the term uses the stored ratio.
    EXPECT_EQ(wall[0].outerDiameter, 0.006 * 2.0 + 0.1);
}

TEST(BuildWall, OneLayerIsThePipe) {
    const auto wall = wallOf(0.3, {{16.0, 0.01}});
    EXPECT_EQ(wall[0].innerDiameter, 0.3);
    EXPECT_EQ(wall[0].outerDiameter, 0.01 * 2.0 + 0.3);
}

TEST(BuildWall, ZeroThicknessLayerHasNoResistance) {
    const auto wall = wallOf(0.1, {{45.0, 0.006}, {2.0, 0.0}, {0.25, 0.02}});
    EXPECT_EQ(wall[1].outerDiameter, wall[1].innerDiameter);
    EXPECT_EQ(wall[1].resistance, 0.0);
    EXPECT_EQ(wall[2].innerDiameter, wall[0].outerDiameter);
    // The layers around it are unchanged by it.
    const auto without = wallOf(0.1, {{45.0, 0.006}, {0.25, 0.02}});
    EXPECT_EQ(wall[2].resistance, without[1].resistance);
    EXPECT_EQ(wall[2].outerDiameter, without[1].outerDiameter);
}

TEST(BuildWall, NegativeThicknessGivesNegativeTerm) {
    // The outer diameter becomes 0.1 - 0.02 = 0.08, which is below the inner one, so the
    // resistance term comes out negative.
    const auto wall = wallOf(0.1, {{1.0, -0.01}});
    EXPECT_LT(wall[0].outerDiameter, 0.1);
    EXPECT_LT(wall[0].resistance, 0.0);
}

TEST(BuildWall, DiameterRatioOfZeroIsAMathFault) {
    try {
        // Here 0.1 - 2 * 0.05 leaves an outer diameter of zero, so taking the log of the zero
        // ratio throws RunEnd before FAIL is reached.
        wallOf(0.1, {{1.0, -0.05}});
        FAIL() << "the run went on";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.report, mathReport({"M6202", "log: SING error"}));
    }
}

}  // namespace
}  // namespace pelnar
