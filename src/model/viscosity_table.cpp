/*
 * Interpolates the conveyed fluid's viscosity in its temperature table, log-linearly between
 * points. It also reports whether a temperature lay outside the table.
 */
#include "model/viscosity_table.h"

#include <algorithm>
#include <cmath>

namespace pelnar {

double viscosityAt(std::span<const ViscosityPoint> table, double temperature) {
    // The negated test also sends a NaN temperature, and one equal to the first point, to the
    // first value.
    if (!(temperature > table.front().temperature)) return table.front().viscosity;
    if (!(temperature < table.back().temperature)) return table.back().viscosity;
    // The first point above the temperature, and the one before it.
    const auto above = std::upper_bound(table.begin(), table.end(), temperature,
                                        [](double t, const ViscosityPoint& point) { return t < point.temperature; });
    // The temperature lies strictly inside the table here, so `above` is neither the first point
    // nor the end.
    const ViscosityPoint& low = *(above - 1);
    const ViscosityPoint& high = *above;
    const double fraction = (temperature - low.temperature) / (high.temperature - low.temperature);
    const double lowLog = std::log(low.viscosity);
    // For example, 0.01 Pa s at 20 degC and 0.0025 at 40 degC give 0.005 at 30 degC, their
    // geometric mean.
    return std::exp(lowLog + (std::log(high.viscosity) - lowLog) * fraction);
}

bool beyondViscosityTable(std::span<const ViscosityPoint> table, double temperature) {
    return temperature < table.front().temperature || temperature > table.back().temperature;
}

}  // namespace pelnar
