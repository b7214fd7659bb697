#pragma once

#include <cstddef>

#include "model/run_state.h"

namespace pelnar {

// A node's three terms (the inner, the wall's and the outer, each 2 pi times
// a resistance per unit length), each term's share of their sum, and the
// outer surface temperature they give: the ambient temperature plus the
// outer term's share of the fluid's difference from it. The extended model
// keeps every node's terms; a legacy run's come from its own sums, its
// inner and wall terms one for the whole line and its outer term what the
// node's resistance holds besides them. Neither changes any result.
struct NodeShares {
    double innerShare = 0.0;
    double wallShare = 0.0;
    double outerShare = 0.0;
    double surfaceTemperature = 0.0;
};

class NodeSharesOf {
public:
    explicit NodeSharesOf(const RunState& state);
    NodeShares at(std::size_t node) const;

private:
    const RunState& state_;
    double wall_ = 0.0;
    double inner_ = 0.0;  // a legacy run's
    double twoPi_ = 0.0;
};

// The largest outer surface temperature over the nodes.
double largestSurfaceTemperature(const RunState& state);

}  // namespace pelnar
