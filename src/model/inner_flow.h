#pragma once

#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

// Convection between the conveyed fluid and the bore: Prandtl and Reynolds
// numbers, the regime, the friction factor of turbulent flow, the Nusselt
// number and the inner resistance term. Ends the run with a fatal stop when
// the flow parameters are unusable, the friction factor does not settle, or
// turbulent flow is beyond the range of its correlation.
void computeInnerFlow(RunState& state, RecordWriter& writer);

// The explicit start value of the turbulent friction factor, and one step of
// the implicit relation from the previous value; both from innerReynolds,
// roughness and innerDiameter.
double frictionStartValue(const RunState& state);
double frictionStep(const RunState& state, double previous);

}  // namespace pelnar
