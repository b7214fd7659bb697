#include "model/extended_run.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "model/inner_flow.h"
#include "model/march.h"
#include "model/outer_flow.h"
#include "model/statistics.h"
#include "model/surroundings.h"
#include "model/viscosity_table.h"
#include "model/wall.h"
#include "runtime/catalogue.h"
#include "runtime/stop.h"

namespace pelnar {

namespace {

// The inner flow at a node: the run's own with one viscosity, else formed
// at the node's fluid temperature.
class InnerFlowAlong {
public:
    explicit InnerFlowAlong(RunState& state) : state_(state), fluid_(state.fluid) {}

    // A stop of the inner flow leaves the run's fluid at the node's
    // viscosity, so that the figures of the stop are the node's.
    InnerFlow at(double temperature) {
        if (state_.extensions.viscosityTable.empty()) return state_.innerFlow;
        fluid_.viscosity = viscosityAt(state_.extensions.viscosityTable, temperature);
        try {
            return computeInnerFlow(state_.pipe, fluid_, state_.pi);
        } catch (const Stop&) {
            state_.fluid.viscosity = fluid_.viscosity;
            throw;
        }
    }

private:
    RunState& state_;
    ConveyedFluid fluid_;
};

// The forced convection's part at a node's velocity, formed again only when
// the velocity changes.
class ForcedFlowAlong {
public:
    ForcedFlowAlong(const SurroundingsTerms& terms, OuterFlowRange& range) : terms_(terms), range_(range) {}

    // The legacy outer flow of a flowing medium; its forced-convection test
    // stops the run.
    OuterFlowNode flowing(double velocity) {
        const OuterFlowNode node = computeOuterFlow(terms_.flow, velocity, memo_);
        note(node.reynolds);
        return node;
    }

    // The forced Nusselt number of still and mixed surroundings, which may
    // have no velocity.
    double nusselt(double velocity) {
        if (!known_ || velocity != velocity_) {
            const double reynolds = outerReynoldsOf(terms_.flow, velocity);
            nusselt_ = forcedNusseltOf(terms_.flow, reynolds, memo_);
            velocity_ = velocity;
            known_ = true;
            note(reynolds);
        }
        return nusselt_;
    }

private:
    void note(double reynolds) {
        if (!any_ || reynolds < range_.lowestReynolds) range_.lowestReynolds = reynolds;
        if (!any_ || reynolds > range_.highestReynolds) range_.highestReynolds = reynolds;
        any_ = true;
    }

    const SurroundingsTerms& terms_;
    OuterFlowRange& range_;
    OuterFlowMemo memo_;
    bool known_ = false;
    bool any_ = false;
    double velocity_ = 0.0;
    double nusselt_ = 0.0;
};

// The node terms' arrays, beside the run's five node arrays.
constexpr std::size_t runNodeArrays = 5;
void createNodeTerms(NodeTerms& terms, std::size_t nodes) {
    createNodeArrays(nodes,
                     {&terms.inner, &terms.outer, &terms.surfaceTemperature, &terms.innerReynolds, &terms.turbulent},
                     runNodeArrays);
}

template <bool wide>
double marchAlong(RunState& state, const SurroundingsTerms& surroundings) {
    const auto last = static_cast<std::size_t>(state.pipe.elementCount);
    const double twoPi = static_cast<double>(state.pi) * 2.0;
    const double wallTerm = wallTermOf(state.wall);
    const MarchInputs march = marchInputsOf(state);
    InnerFlowAlong innerFlow(state);
    ForcedFlowAlong forced(surroundings, state.outerFlow);
    NodeTerms& nodeTerms = state.nodeTerms;
    double* const temperature = state.fluidTemperature.data();
    const double* const ambient = state.ambientTemperature.data();
    const double* const velocity = state.ambientVelocity.data();
    double sum = 0.0;
    temperature[0] = state.inletTemperature;
    for (std::size_t n = 0; n <= last; ++n) {
        const double fluid = temperature[n];
        const InnerFlow inner = innerFlow.at(fluid);
        const double innerTerm = inner.resistance;
        double forcedNusselt = 0.0;
        OuterSolution outer;
        if (surroundings.kind == SurroundingsKind::Flowing) {
            const OuterFlowNode flow = forced.flowing(velocity[n]);
            forcedNusselt = flow.nusselt;
            outer.term = flow.term;
        } else if (surroundings.kind != SurroundingsKind::Buried) {
            forcedNusselt = forced.nusselt(velocity[n]);
        }
        // The legacy outer term stands where nothing else joins it.
        if (surroundings.kind != SurroundingsKind::Flowing || surroundings.emissivity > 0.0) {
            outer = solveOuterSurface(surroundings, forcedNusselt, fluid, ambient[n], innerTerm + wallTerm);
        } else {
            outer.surface = surfaceTemperatureOf(fluid, ambient[n], innerTerm + wallTerm, outer.term);
        }
        // The sum in the legacy order: outer, inner, the layers, then 2 pi.
        double resistance = outer.term + innerTerm;
        for (const LayerGeometry& layer : state.wall) resistance = resistance + layer.resistance;
        resistance = resistance / twoPi;
        state.elementResistance[n] = resistance;
        state.elementCoefficient[n] = 1.0 / resistance;
        sum = addToSum<wide>(sum, state.elementCoefficient[n]);
        nodeTerms.inner[n] = innerTerm;
        nodeTerms.outer[n] = outer.term;
        nodeTerms.surfaceTemperature[n] = outer.surface;
        nodeTerms.innerReynolds[n] = inner.reynolds;
        nodeTerms.turbulent[n] = inner.turbulent ? 1.0 : 0.0;
        if (n == last) break;
        const double denominator = stepDenominator(resistance, march.elementLength, march.massFlowRate, march.specificHeat);
        if (!(denominator >= 1.0)) stopWith(stops::unstableMarch);
        temperature[n + 1] = fluid - (fluid - ambient[n]) / denominator;
    }
    return sum;
}

}  // namespace

void runExtendedModel(RunState& state) {
    const auto nodes = static_cast<std::size_t>(state.pipe.elementCount) + 1;
    const bool buried = state.extensions.surroundings.kind == SurroundingsKind::Buried;
    state.outerFlow = OuterFlowRange{};
    if (!buried) state.outerFlow.prandtl = computeOuterPrandtl(state.medium);
    const SurroundingsTerms surroundings = surroundingsTerms(state.extensions.surroundings,
                                                             outerDiameterOf(state.wall), state.medium,
                                                             state.outerFlow.prandtl);
    createNodeTerms(state.nodeTerms, nodes);
    state.massFlowRate = massFlowRateOf(state.fluid);
    const double sum = wideStatistics(static_cast<std::int64_t>(nodes)) ? marchAlong<true>(state, surroundings)
                                                                       : marchAlong<false>(state, surroundings);
    state.statistics = computeStatistics(state.elementCoefficient, sum);
}

}  // namespace pelnar
