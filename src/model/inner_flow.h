#pragma once

#include <cstdint>

#include "model/run_state.h"

namespace pelnar {

// Convection between the conveyed fluid and the bore: Prandtl and Reynolds
// numbers, the regime, the friction factor of turbulent flow, the Nusselt
// number and the inner resistance term. Stops the run when the flow
// parameters are unusable, the friction factor does not settle, or turbulent
// flow is beyond the range of its correlation.
InnerFlow computeInnerFlow(const Pipe& pipe, const ConveyedFluid& fluid, float pi);

// Laminar up to this Reynolds number, turbulent above it up to the other,
// the end of the turbulent correlation's range.
inline constexpr double laminarLimit = 2300.0;
inline constexpr double turbulentReynoldsLimit = 5000000.0;
// The friction factor must settle within this many steps.
inline constexpr std::int32_t frictionIterationLimit = 100;

// The Prandtl and Reynolds numbers of the conveyed fluid in the bore, as the
// run forms them.
float innerPrandtlOf(const Fluid& fluid);
double innerReynoldsOf(const Pipe& pipe, const ConveyedFluid& fluid, float pi);

// The explicit start value of the turbulent friction factor, and one step of
// the implicit relation from the previous value.
double frictionStartValue(double reynolds, double roughness, double innerDiameter);
double frictionStep(double reynolds, double roughness, double innerDiameter, double previous);

}  // namespace pelnar
