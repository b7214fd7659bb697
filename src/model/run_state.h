#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/text10.h"
#include "runtime/node_array.h"

namespace pelnar {

// An array indexed from 1, as the layer and table arrays are.
template <class T>
class OneBasedArray {
public:
    OneBasedArray() = default;
    explicit OneBasedArray(std::int32_t count) : values_(static_cast<std::size_t>(count)) {}
    T& operator()(std::int32_t i) { return values_[static_cast<std::size_t>(i - 1)]; }
    const T& operator()(std::int32_t i) const { return values_[static_cast<std::size_t>(i - 1)]; }
    std::int32_t count() const { return static_cast<std::int32_t>(values_.size()); }
    T* data() { return values_.data(); }
    const T* data() const { return values_.data(); }
    void release() { std::vector<T>().swap(values_); }

private:
    std::vector<T> values_;
};

// Every quantity of one run, each with the type the model gives it: float for
// the single-precision quantities, double for the double ones.
struct RunState {
    // Run control
    float pi = 0.0F;
    std::int32_t recordCount = 0;
    std::int32_t recordTag = 0;
    std::int32_t tableRow = 0;

    // Pipe and discretisation
    double innerDiameter = 0.0;
    double roughness = 0.0;
    double pipeLength = 0.0;
    double layoutAngle = 0.0;
    double elementLength = 0.0;
    std::int32_t elementCount = 0;
    std::int32_t temperatureDegree = 0;
    std::int32_t velocityDegree = 0;
    std::int32_t temperaturePointCount = 0;
    std::int32_t velocityPointCount = 0;
    std::int32_t layerCount = 0;

    // Fluids and inlet
    Text10 innerFluidName = blankText10;
    Text10 outerFluidName = blankText10;
    float innerDensity = 0.0F;
    float outerDensity = 0.0F;
    double innerViscosity = 0.0;
    double outerViscosity = 0.0;
    double innerConductivity = 0.0;
    double outerConductivity = 0.0;
    float innerSpecificHeat = 0.0F;
    float outerSpecificHeat = 0.0F;
    float flowRate = 0.0F;
    float inletTemperature = 0.0F;

    // Inner flow
    float innerPrandtl = 0.0F;
    float innerCoefficient = 0.0F;
    float innerResistance = 0.0F;
    double innerReynolds = 0.0;
    double frictionFactor = 0.0;
    double innerNusselt = 0.0;
    double frictionTolerance = 0.0;
    double previousFriction = 0.0;
    double frictionChange = 0.0;
    std::int32_t frictionIterations = 0;

    // Outer flow, the per-node values of the node in hand
    float outerPrandtl = 0.0F;
    float outerCoefficient = 0.0F;
    float outerResistance = 0.0F;
    double outerReynolds = 0.0;
    double outerNusselt = 0.0;

    // Statistics and march. The running sum of the coefficients and the sum
    // of squares are single precision up to wideStatisticsElements elements
    // (each addition rounded to single precision, the sum exact in a double),
    // double beyond.
    double coefficientSum = 0.0;
    float meanCoefficient = 0.0F;
    double squareSum = 0.0;
    float coefficientDeviation = 0.0F;
    double massFlowRate = 0.0;

    // Node arrays, 0..elementCount
    NodeArray ambientTemperature;
    NodeArray ambientVelocity;
    NodeArray elementResistance;
    NodeArray elementCoefficient;
    NodeArray fluidTemperature;

    // Layer arrays, 1..layerCount
    OneBasedArray<double> layerConductivity;
    OneBasedArray<double> layerThickness;
    OneBasedArray<double> layerResistance;
    OneBasedArray<double> layerInnerDiameter;
    OneBasedArray<double> layerOuterDiameter;
    OneBasedArray<Text10> layerName;

    // Table arrays of the ambient table in hand, 1..row count
    OneBasedArray<double> tableValues;
    OneBasedArray<double> tablePositions;
};

// The arrays of the run, created at the moments the run sequence gives. A
// failed creation ends the run with the exhausted-memory report.
void createNodeArrays(RunState& state);
void createLayerArrays(RunState& state);
void createTableArrays(RunState& state, std::int32_t rowCount);
void releaseTableArrays(RunState& state);

}  // namespace pelnar
