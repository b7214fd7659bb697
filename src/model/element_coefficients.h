#pragma once

#include <span>

#include "model/run_state.h"

namespace pelnar {

// What the coefficient of every node is formed from.
struct ElementInputs {
    const Fluid& medium;
    std::span<const LayerGeometry> wall;
    float innerResistance;  // the inner term
    float pi;
    std::span<const double> velocity;  // the fitted ambient velocity at every node
};
ElementInputs elementInputsOf(const RunState& state);

// What the step gives besides its node arrays: the running sum of the
// coefficients, as the statistics take it (single precision after every
// addition up to wideStatisticsElements elements, double beyond), and the
// medium's Prandtl number with the range of its Reynolds number.
struct ElementSums {
    double coefficientSum = 0.0;
    OuterFlowRange outerFlow;
};

// The medium's Prandtl number, then per node the outer term, the inner term
// and the layer terms summed in this order into the resistance per unit
// length, and its reciprocal as the node's coefficient. A node without
// forced convection stops the run there.
ElementSums computeElementCoefficients(const ElementInputs& in, std::span<double> resistance,
                                       std::span<double> coefficient);

}  // namespace pelnar
