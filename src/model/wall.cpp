/*
 * Stacks the layers' diameters and conduction terms outward from the bore. buildWall must fill the
 * geometry before wallTermOf sums its resistances.
 */
#include "model/wall.h"

#include <cassert>

#include "numeric/checked_math.h"

namespace pelnar {

void buildWall(double innerDiameter, std::span<const Layer> layers, std::span<LayerGeometry> wall) {
    assert(wall.size() == layers.size());
    double inner = innerDiameter;
    for (std::size_t j = 0; j < layers.size(); ++j) {
        LayerGeometry& layer = wall[j];
        layer.innerDiameter = inner;
        // Thickness is radial, so the diameter grows by twice it. For example, a 0.1 m bore with a
        // 0.01 m layer gives 0.12 m, and a term of ln(1.2) / k.
        layer.outerDiameter = layers[j].thickness * 2.0 + layer.innerDiameter;
        layer.resistance = mathLog(layer.outerDiameter / layer.innerDiameter) / layers[j].conductivity;
        // The next layer starts exactly where this one ends.
        inner = layer.outerDiameter;
    }
}

double wallTermOf(std::span<const LayerGeometry> wall) {
    double sum = 0.0;
    for (const LayerGeometry& layer : wall) sum = sum + layer.resistance;
    return sum;
}

}  // namespace pelnar
