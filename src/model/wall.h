#pragma once

#include <span>

#include "model/run_state.h"

namespace pelnar {

// Stacks the layers outward from the bore into `wall`, one entry per layer:
// the inner and outer diameter of every layer and its conduction term
// ln(outer / inner) / conductivity.
void buildWall(double innerDiameter, std::span<const Layer> layers, std::span<LayerGeometry> wall);

// The wall's term: its layers' conduction terms summed from the bore out.
double wallTermOf(std::span<const LayerGeometry> wall);

}  // namespace pelnar
