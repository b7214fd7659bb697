#pragma once

#include "model/run_state.h"

namespace pelnar {

// Stacks the layers outward from the bore: the inner and outer diameter of
// every layer and its conduction term ln(outer / inner) / conductivity.
void buildWall(RunState& state);

}  // namespace pelnar
