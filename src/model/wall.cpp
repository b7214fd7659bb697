#include "model/wall.h"

#include "numeric/checked_math.h"

namespace pelnar {

void buildWall(RunState& state) {
    state.layerInnerDiameter(1) = state.innerDiameter;
    for (std::int32_t j = 1; j <= state.layerCount; ++j) {
        state.layerOuterDiameter(j) = state.layerThickness(j) * 2.0 + state.layerInnerDiameter(j);
        state.layerResistance(j) =
            mathLog(state.layerOuterDiameter(j) / state.layerInnerDiameter(j)) / state.layerConductivity(j);
        // The next layer starts exactly where this one ends.
        if (j < state.layerCount) state.layerInnerDiameter(j + 1) = state.layerOuterDiameter(j);
    }
}

}  // namespace pelnar
