#pragma once

#include "model/run_state.h"

namespace pelnar {

// Convection between the conveyed fluid and the bore: Prandtl and Reynolds
// numbers, the regime, the friction factor of turbulent flow, the Nusselt
// number and the inner resistance term. Stops the run when the flow
// parameters are unusable, the friction factor does not settle, or turbulent
// flow is beyond the range of its correlation.
InnerFlow computeInnerFlow(const Pipe& pipe, const ConveyedFluid& fluid, float pi);

// The explicit start value of the turbulent friction factor, and one step of
// the implicit relation from the previous value.
double frictionStartValue(double reynolds, double roughness, double innerDiameter);
double frictionStep(double reynolds, double roughness, double innerDiameter, double previous);

}  // namespace pelnar
