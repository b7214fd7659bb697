#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/text10.h"
#include "runtime/node_array.h"

namespace pelnar {

// The pipe and its discretisation: records 1 to 7 and the element count.
struct Pipe {
    double innerDiameter = 0.0;
    double roughness = 0.0;
    double pipeLength = 0.0;
    double layoutAngle = 0.0;  // degrees between the pipe and the tables' axis
    double elementLength = 0.0;
    std::int32_t elementCount = 0;
    std::int32_t temperatureDegree = 0;
    std::int32_t velocityDegree = 0;
};

// A row of the layer table, from the bore outward.
struct Layer {
    Text10 name = blankText10;
    double conductivity = 0.0;
    double thickness = 0.0;  // radial
};

// A fluid as its record gives it; single-precision fields are stored so.
struct Fluid {
    Text10 name = blankText10;
    float density = 0.0F;
    double viscosity = 0.0;
    double conductivity = 0.0;
    float specificHeat = 0.0F;
};

// The fluid conveyed in the pipe, with its volumetric flow rate.
struct ConveyedFluid : Fluid {
    float flowRate = 0.0F;
};

// The wall's build-up: each layer's diameters and conduction term.
struct LayerGeometry {
    double innerDiameter = 0.0;
    double outerDiameter = 0.0;
    double resistance = 0.0;  // ln(outer / inner) / conductivity
};

// Convection in the bore.
struct InnerFlow {
    float prandtl = 0.0F;
    double reynolds = 0.0;
    bool turbulent = false;
    double frictionFactor = 0.0;     // turbulent only
    std::int32_t frictionIterations = 0;  // steps that did not converge, turbulent only
    double nusselt = 0.0;
    float coefficient = 0.0F;
    float resistance = 0.0F;  // the inner term, 1 / (coefficient x bore radius)
};

// A fitted ambient table: its polynomial (constant term first), its row count
// and largest position, and the step of the nodes along the tables' axis.
struct ProfileFit {
    std::vector<double> coefficients;
    std::int32_t pointCount = 0;
    double largestPosition = 0.0;
    double step = 0.0;
};

// The medium's flow along the pipe: its Prandtl number and the range of the
// cross-flow Reynolds number over the nodes.
struct OuterFlowRange {
    float prandtl = 0.0F;
    double lowestReynolds = 0.0;
    double highestReynolds = 0.0;
};

// The coefficients' statistics. Up to wideStatisticsElements elements the
// sums they are formed from are single precision (each addition rounded to
// single precision, the sum exact in a double), in double beyond.
struct Statistics {
    float meanCoefficient = 0.0F;
    float coefficientDeviation = 0.0F;
};

// What surrounds the pipe. A flowing medium is the legacy model's only kind;
// still and mixed surroundings add natural convection (still ones may have
// no velocity), a buried pipe loses its heat through the soil to the ground
// surface, whose temperature the ambient table then gives.
enum class SurroundingsKind { Flowing, Still, Mixed, Buried };

struct Surroundings {
    SurroundingsKind kind = SurroundingsKind::Flowing;
    double emissivity = 0.0;            // of the outer surface; 0: no radiation
    double expansionCoefficient = 0.0;  // of the medium, 1/K: still and mixed surroundings
    double depth = 0.0;                 // of the pipe's axis below the ground surface: buried
    double soilConductivity = 0.0;      // buried
};

// A point of the conveyed fluid's viscosity against its temperature.
struct ViscosityPoint {
    double temperature = 0.0;  // degC
    double viscosity = 0.0;    // Pa s
};

// What a case file may add to the legacy model. A case that adds nothing
// runs the legacy model, byte for byte.
struct ModelExtensions {
    Surroundings surroundings;
    // Rising temperatures; empty: the fluid's one viscosity for the whole line.
    std::vector<ViscosityPoint> viscosityTable;

    bool any() const {
        return surroundings.kind != SurroundingsKind::Flowing || surroundings.emissivity != 0.0 ||
               !viscosityTable.empty();
    }
};

// The terms of every node of a run of the extended model, and where the
// inner flow's regime stands: each node's own, as its fluid temperature
// gives them. Empty for a legacy run, whose inner and wall terms are one for
// the whole line.
struct NodeTerms {
    NodeArray inner;
    NodeArray outer;
    NodeArray surfaceTemperature;
    NodeArray innerReynolds;
    NodeArray turbulent;  // 1 where the inner flow is turbulent, 0 where laminar
};

// Every quantity of one run that outlives the step forming it, each with the
// type the model gives it: float for the single-precision quantities.
struct RunState {
    float pi = 0.0F;
    Pipe pipe;
    std::vector<Layer> layers;
    std::vector<LayerGeometry> wall;
    ConveyedFluid fluid;
    Fluid medium;
    float inletTemperature = 0.0F;
    ModelExtensions extensions;

    InnerFlow innerFlow;
    ProfileFit temperatureFit;
    ProfileFit velocityFit;
    OuterFlowRange outerFlow;
    Statistics statistics;
    double massFlowRate = 0.0;

    // Node arrays, 0..elementCount. Once the coefficients are known the
    // velocities are spent, and their array takes the fluid temperatures.
    NodeArray ambientTemperature;
    NodeArray ambientVelocity;
    NodeArray elementResistance;
    NodeArray elementCoefficient;
    NodeArray fluidTemperature;
    NodeTerms nodeTerms;  // the extended model's only
};

// The outer diameter of the pipe, that of its last layer.
inline double outerDiameterOf(std::span<const LayerGeometry> wall) { return wall.back().outerDiameter; }

// The mass flow rate: the exact product of the single-precision flow rate and
// density.
inline double massFlowRateOf(const ConveyedFluid& fluid) {
    return static_cast<double>(fluid.flowRate) * static_cast<double>(fluid.density);
}

// After the march: the fluid's temperature at the last node, and the heat the
// fluid gives the medium over the pipe, mass flow rate x specific heat x
// (inlet - outlet temperature).
inline double outletTemperatureOf(const RunState& state) {
    return state.fluidTemperature[static_cast<std::size_t>(state.pipe.elementCount)];
}
inline double heatToMediumOf(const RunState& state) {
    return state.massFlowRate * static_cast<double>(state.fluid.specificHeat) *
           (state.fluidTemperature[0] - outletTemperatureOf(state));
}

}  // namespace pelnar
