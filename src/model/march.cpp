#include "model/march.h"

#include <cstdint>
#include <future>

#include "model/statistics.h"
#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/split_loop.h"
#include "runtime/stop.h"

namespace pelnar {

namespace {

// The first node, counted from 1, whose step has a denominator below 1 (zero
// and negative ones included): that step would carry the fluid past the
// medium's temperature. 0 when there is none. Each denominator is formed in
// node order, exactly as its step forms it.
std::int64_t firstUnstableStep(const MarchInputs& in, std::int64_t last) {
    const double* const resistance = in.resistance.data();
    for (std::int64_t node = 1; node <= last; ++node) {
        const double denominator =
            stepDenominator(resistance[node - 1], in.elementLength, in.massFlowRate, in.specificHeat);
        if (!(denominator >= 1.0)) return node;
    }
    return 0;
}

// The march into `temperature`, from the inlet temperature; false, before
// any step, when a step would be unstable.
bool marchSteps(const MarchInputs& in, float inletTemperature, double* temperature, std::int64_t last) {
    temperature[0] = inletTemperature;
    if (firstUnstableStep(in, last) != 0) return false;
    const double* const ambient = in.ambient.data();
    const double* const resistance = in.resistance.data();
    // The upstream temperature goes on from the step before in a register,
    // not read back from the array it was just stored in.
    double upstream = temperature[0];
    for (std::int64_t node = 1; node <= last; ++node) {
        const std::int64_t up = node - 1;
        upstream = upstream - (upstream - ambient[up]) /
                                  stepDenominator(resistance[up], in.elementLength, in.massFlowRate, in.specificHeat);
        temperature[node] = upstream;
    }
    return true;
}

std::int64_t lastNodeOf(std::span<double> temperature) { return static_cast<std::int64_t>(temperature.size()) - 1; }

// The march of a long pipe on a second thread with the traps held: whether
// it came back clean, or no future for a short pipe or where no second
// thread starts.
std::future<bool> startMarchBeside(const MarchInputs& in, float inletTemperature, std::span<double> temperature) {
    if (static_cast<std::int64_t>(temperature.size()) < splitNodeLoopThreshold) return {};
    return onSecondThread([in, inletTemperature, temperature] {
        bool stable = false;
        const bool raised =
            withTrapsHeld([&] { stable = marchSteps(in, inletTemperature, temperature.data(), lastNodeOf(temperature)); });
        return stable && !raised;
    });
}

}  // namespace

MarchInputs marchInputsOf(const RunState& state) {
    return {state.pipe.elementLength, state.massFlowRate, static_cast<double>(state.fluid.specificHeat),
            state.ambientTemperature, state.elementResistance};
}

void marchTemperature(const MarchInputs& in, float inletTemperature, std::span<double> temperature) {
    if (!marchSteps(in, inletTemperature, temperature.data(), lastNodeOf(temperature))) {
        stopWith(stops::unstableMarch);
    }
}

Statistics computeStatisticsAndMarch(std::span<const double> coefficients, double coefficientSum,
                                     const MarchInputs& in, float inletTemperature, std::span<double> temperature) {
    std::future<bool> march = startMarchBeside(in, inletTemperature, temperature);
    // A run the statistics end waits for the march to finish.
    const Statistics statistics = computeStatistics(coefficients, coefficientSum);
    if (!march.valid() || !march.get()) marchTemperature(in, inletTemperature, temperature);
    return statistics;
}

}  // namespace pelnar
