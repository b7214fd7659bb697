#pragma once

#include <span>

#include "model/run_state.h"

namespace pelnar {

// The conveyed fluid's viscosity at a temperature, from its table: between
// two points the logarithm of the viscosity is linear in the temperature
// (viscosities fall roughly exponentially as liquids warm); beyond the
// table's ends the end value holds. The table has at least two points, with
// rising temperatures and positive viscosities.
double viscosityAt(std::span<const ViscosityPoint> table, double temperature);

// Whether a temperature lies beyond the table's ends, where its end value
// holds.
bool beyondViscosityTable(std::span<const ViscosityPoint> table, double temperature);

}  // namespace pelnar
