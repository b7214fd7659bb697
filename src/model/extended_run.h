#pragma once

#include "model/run_state.h"

namespace pelnar {

// The extended model along the pipe in one pass: at each node, from its own
// fluid temperature, the inner flow (with a viscosity table), the outer term
// and the outer surface temperature, the resistance and the coefficient;
// then the explicit step to the next node, as the legacy march takes it.
// Fills the node arrays, the node terms, the medium's figures, the mass flow
// rate and the statistics. A step that would carry the fluid past the
// ambient temperature stops the run at that node.
void runExtendedModel(RunState& state);

}  // namespace pelnar
