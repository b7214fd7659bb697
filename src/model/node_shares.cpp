/*
 * Splits each node's inner, wall and outer terms into shares of their sum and gives its outer
 * surface temperature. Stored per-node terms are read when the outer array is nonempty; otherwise
 * the outer term is derived from the node's resistance. largestSurfaceTemperature scans every
 * node.
 */
#include "model/node_shares.h"

#include <algorithm>

#include "model/surroundings.h"
#include "model/wall.h"

namespace pelnar {

NodeSharesOf::NodeSharesOf(const RunState& state)
    : state_(state),
      wall_(wallTermOf(state.wall)),
      inner_(static_cast<double>(state.innerFlow.resistance)),
      twoPi_(static_cast<double>(state.pi) * 2.0) {}

NodeShares NodeSharesOf::at(std::size_t node) const {
    const double fluid = state_.fluidTemperature[node];
    const double ambient = state_.ambientTemperature[node];
    double inner = inner_;
    double outer = 0.0;
    double surface = 0.0;
    if (state_.nodeTerms.outer.size() != 0) {
        inner = state_.nodeTerms.inner[node];
        outer = state_.nodeTerms.outer[node];
        surface = state_.nodeTerms.surfaceTemperature[node];
    } else {
        // The outer term is what remains of 2 pi times the resistance: resistance 1, inner 1 and
        // wall 2 give about 6.283 - 3 = 3.283.
        outer = state_.elementResistance[node] * twoPi_ - inner - wall_;
        surface = surfaceTemperatureOf(fluid, ambient, inner + wall_, outer);
    }
    const double sum = inner + wall_ + outer;
    return {inner / sum, wall_ / sum, outer / sum, surface};
}

double largestSurfaceTemperature(const RunState& state) {
    const NodeSharesOf shares(state);
    const auto nodes = static_cast<std::size_t>(state.pipe.elementCount) + 1;
    // Seeded from node 0, so a pipe of zero elements still gives that one node's value.
    double largest = shares.at(0).surfaceTemperature;
    for (std::size_t n = 1; n < nodes; ++n) largest = std::max(largest, shares.at(n).surfaceTemperature);
    return largest;
}

}  // namespace pelnar
