#pragma once

#include "model/run_state.h"

namespace pelnar::testing {

// A fluid of the given properties, each in the precision the model keeps it.
inline Fluid fluidOf(float density, double viscosity, double conductivity, float specificHeat) {
    Fluid fluid;
    fluid.density = density;
    fluid.viscosity = viscosity;
    fluid.conductivity = conductivity;
    fluid.specificHeat = specificHeat;
    return fluid;
}

}  // namespace pelnar::testing
