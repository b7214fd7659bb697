#pragma once

#include "model/outer_flow.h"
#include "model/run_state.h"

namespace pelnar {

// The outer term of the extended model: 2 / (h D) for a surface coefficient
// h, or the buried pipe's shape factor over the soil's conductivity. Forced
// convection is the legacy model's; natural convection (Churchill and Chu,
// a horizontal cylinder) joins it by the cube rule, radiation adds its
// linearised coefficient. Where natural convection or radiation depend on
// the outer surface temperature, the two are solved together at each node.

// Standard gravity and the Stefan-Boltzmann constant.
inline constexpr double standardGravity = 9.80665;           // m/s2
inline constexpr double stefanBoltzmann = 5.670374419e-8;    // W/(m2 K4)
inline constexpr double celsiusZero = 273.15;                // K

// What every node's outer term shares.
struct SurroundingsTerms {
    SurroundingsKind kind = SurroundingsKind::Flowing;
    OuterFlowTerms flow;            // the medium, for forced convection
    double emissivity = 0.0;
    double grashofFactor = 0.0;     // g beta D^3 (rho / mu)^2: the Grashof number per kelvin
    double naturalDenominator = 0.0;  // (1 + (0.559 / Pr)^(9/16))^(8/27)
    double buriedTerm = 0.0;        // acosh(2 z / D) / k_soil
};

// From the surroundings and the medium; a buried pipe whose cover (the soil
// above its crown) is thinner than its outer radius stops the run.
SurroundingsTerms surroundingsTerms(const Surroundings& surroundings, double outerDiameter, const Fluid& medium,
                                    float outerPrandtl);

// Whether the outer term depends on the outer surface temperature.
bool dependsOnSurface(const SurroundingsTerms& terms);

// The Churchill and Chu Nusselt number of a horizontal cylinder whose surface
// is `difference` kelvin from the medium (either way).
double naturalNusseltOf(const SurroundingsTerms& terms, double difference);

// The linearised radiation coefficient between the surface and surroundings
// at the ambient temperature, both in degC.
double radiationCoefficientOf(double emissivity, double surface, double ambient);

// The outer term at a surface temperature, with `forcedNusselt` the forced
// convection's Nusselt number at the node's velocity.
double outerTermAt(const SurroundingsTerms& terms, double forcedNusselt, double surface, double ambient);

// The outer surface temperature from the node's terms: the ambient
// temperature plus the outer term's share of the fluid's difference from it.
inline double surfaceTemperatureOf(double fluid, double ambient, double innerAndWall, double outer) {
    return ambient + (fluid - ambient) * outer / (innerAndWall + outer);
}

// The outer term and the surface temperature of a node, solved together
// where they depend on each other: the surface temperature lies between the
// ambient and the fluid's, where a bracketing solve always finds it.
struct OuterSolution {
    double term = 0.0;
    double surface = 0.0;
};
OuterSolution solveOuterSurface(const SurroundingsTerms& terms, double forcedNusselt, double fluid, double ambient,
                                double innerAndWall);

}  // namespace pelnar
