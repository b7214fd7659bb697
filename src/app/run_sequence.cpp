#include "app/run_sequence.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "app/input_file.h"
#include "app/results_file.h"
#include "app/show_stop.h"
#include "io/record_reader.h"
#include "model/element_coefficients.h"
#include "model/extended_run.h"
#include "model/march.h"
#include "model/inner_flow.h"
#include "model/profile_fit.h"
#include "model/run_state.h"
#include "model/wall.h"
#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/stop.h"

namespace pelnar {

namespace {

// Both quotient limits are exact doubles: -1 and 2^31.
constexpr double elementCountLimit = 2147483648.0;

// The element count is the quotient of the two lengths truncated toward zero.
// A quotient that cannot be an int32 count of 0 or more elements is refused.
std::int32_t formElementCount(const Pipe& pipe) {
    const double quotient = pipe.pipeLength / pipe.elementLength;
    faultCheckpoint();
    if (!(quotient > -1.0 && quotient < elementCountLimit)) stopWith(stops::elementCount);
    const auto count = static_cast<std::int32_t>(quotient);
#ifdef PELNAR_FUZZ
    if (count > harnessElementLimit) throw HarnessLimit{};
#endif
    return count;
}

// The layer table: counted, its arrays created, then read again from the
// reopened file.
void readLayerTable(CaseReader& input, RunState& state) {
    const auto layers = static_cast<std::size_t>(input.countRows(InputTable::Layers));
    state.layers = createArray<Layer>(layers);
    state.wall = createArray<LayerGeometry>(layers);
    input.readLayers(state.layers);
}

struct AmbientTable {
    InputTable table;
    std::int32_t Pipe::*degree;
    ProfileFit RunState::*fit;
    NodeArray RunState::*nodeValues;
    std::string_view negativeDegreeMessage;
    std::string_view overfitMessage;
};

constexpr AmbientTable temperatureTable{InputTable::AmbientTemperature,  &Pipe::temperatureDegree,
                                        &RunState::temperatureFit,       &RunState::ambientTemperature,
                                        stops::negativeTemperatureDegree, stops::temperatureOverfit};
constexpr AmbientTable velocityTable{InputTable::AmbientVelocity, &Pipe::velocityDegree,       &RunState::velocityFit,
                                     &RunState::ambientVelocity,  stops::negativeVelocityDegree, stops::velocityOverfit};

// An ambient table's rows, 0-based.
struct TableRows {
    std::vector<double> positions;
    std::vector<double> values;
};

// An ambient table: counted, its degree checked, read again from the
// reopened file and fitted at every node.
TableRows fitAmbientTable(CaseReader& input, RecordWriter& writer, RunHooks& hooks, RunState& state,
                          const AmbientTable& table) {
    const std::int32_t points = input.countRows(table.table);
    const std::int32_t degree = state.pipe.*table.degree;
    if (degree < 0) stopWith(table.negativeDegreeMessage);
    if (degree >= points) stopWith(table.overfitMessage);
#ifdef PELNAR_FUZZ
    const std::int64_t order = std::int64_t{degree} + 1;
    if (order * order > harnessFitLimit / points) throw HarnessLimit{};
#endif
    TableRows rows{createArray<double>(static_cast<std::size_t>(points)),
                   createArray<double>(static_cast<std::size_t>(points))};
    input.readAmbientRows(table.table, rows.positions, rows.values);
    hooks.tableRead(table.table, rows.positions, rows.values);
    const ProfileLayout layout{state.pipe.layoutAngle, state.pipe.elementLength, state.pipe.elementCount};
    hooks.beforeStep();
    state.*table.fit = fitProfile(layout, degree, rows.positions, rows.values, state.*table.nodeValues,
                                  [&] { hooks.pause(writer); });
    hooks.profileFitted(table.table, state, rows.positions, rows.values);
    return rows;
}

void runSteps(RecordWriter& writer, RunHooks& hooks, RunState& state, CaseReader& input) {
    input.readPipe(state.pipe);
    hooks.pipeRead(state);
    hooks.beforeStep();
    state.pipe.elementCount = formElementCount(state.pipe);
    hooks.elementCountFormed(state);
    createNodeArrays(static_cast<std::size_t>(state.pipe.elementCount) + 1,
                     {&state.ambientTemperature, &state.ambientVelocity, &state.elementResistance,
                      &state.elementCoefficient, &state.fluidTemperature});
    input.readDegrees(state.pipe);
    readLayerTable(input, state);
    hooks.layersRead(state);
    hooks.beforeStep();
    buildWall(state.pipe.innerDiameter, state.layers, state.wall);
    hooks.wallBuilt(state);
    input.tableDone(InputTable::Layers);
    input.readFluid(state.fluid);
    hooks.fluidRead(state);
    hooks.beforeStep();
    state.innerFlow = computeInnerFlow(state.pipe, state.fluid, state.pi);
    hooks.innerFlowComputed(state);
    input.readMediumAndInlet(state.medium, state.inletTemperature);
    input.readExtensions(state.extensions);
    hooks.mediumRead(state);

    {
        // The temperature table's rows go once it is fitted.
        const TableRows rows = fitAmbientTable(input, writer, hooks, state, temperatureTable);
        input.tableDone(InputTable::AmbientTemperature);
    }
    // The velocity table's rows stay until the end of the run. Without a
    // table the medium is still: its velocities stay zero.
    TableRows velocityRows;
    if (input.hasVelocityTable()) {
        velocityRows = fitAmbientTable(input, writer, hooks, state, velocityTable);
        input.tableDone(InputTable::AmbientVelocity);
    }

    hooks.beforeStep();
    if (state.extensions.any()) {
        runExtendedModel(state);
        hooks.elementsComputed(state);
        hooks.marched(state);
        if (hooks.writesResults()) writeResults(writer, state);
        return;
    }
    const ElementSums sums =
        computeElementCoefficients(elementInputsOf(state), state.elementResistance, state.elementCoefficient);
    state.outerFlow = sums.outerFlow;
    hooks.elementsComputed(state);
    if (!hooks.keepsVelocities()) {
        // The velocities are not read again: their pages, touched already,
        // take the fluid temperatures rather than fresh ones.
        state.fluidTemperature = std::move(state.ambientVelocity);
    }
    hooks.beforeStep();
    state.massFlowRate = massFlowRateOf(state.fluid);
    state.statistics = computeStatisticsAndMarch(state.elementCoefficient, sums.coefficientSum, marchInputsOf(state),
                                                 state.inletTemperature, state.fluidTemperature);
    hooks.marched(state);
    if (hooks.writesResults()) writeResults(writer, state);
}

}  // namespace

float formPi() {
    const float one = 1.0F;
    return 4.0F * std::atan(one);
}

void RunHooks::pause(RecordWriter& writer) { writer.pauseRun(stops::singularMatrix); }

void RunHooks::stop(RecordWriter& writer, std::string_view message) { showStop(writer, message); }

void runCase(RecordWriter& writer, RunHooks& hooks, RunState& state, CaseReader& input) {
    state.pi = formPi();
    try {
        runSteps(writer, hooks, state, input);
    } catch (const Stop& stop) {
        hooks.stop(writer, stop.message);
    }
}

void runCase(RecordWriter& writer, RunHooks& hooks, RunState& state, const InputSource& source) {
    // Opening the input file is the run's first step that can fail.
    RecordReader reader;
    InputFile input(reader, hooks.inputObserver(), source);
    runCase(writer, hooks, state, input);
}

void runPelnar(RecordWriter& writer) {
    RunHooks plain;
    RunState state;
    runCase(writer, plain, state);
}

}  // namespace pelnar
