#include "app/run_sequence.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "numeric/polyfit.h"
#include "runtime/fault_trap.h"
#include "io/record_reader.h"
#include "app/stop.h"
#include "app/input_file.h"
#include "app/results_file.h"
#include "model/run_state.h"
#include "model/element_march.h"
#include "model/inner_flow.h"
#include "model/wall.h"

namespace pelnar {

namespace {

// Both quotient limits are exact doubles: -1 and 2^31.
constexpr double elementCountLimit = 2147483648.0;

// The element count is the quotient of the two lengths truncated toward zero.
// A quotient that cannot be an int32 count of 0 or more elements is refused.
void formElementCount(RecordWriter& writer, RunState& state) {
    const double quotient = state.pipeLength / state.elementLength;
    faultCheckpoint();
    if (!(quotient > -1.0 && quotient < elementCountLimit)) {
        fatalStop(writer, "Number of elements out of range. Check pipe and element lengths");
    }
    state.elementCount = static_cast<std::int32_t>(quotient);
#ifdef PELNAR_FUZZ
    if (state.elementCount > harnessElementLimit) throw HarnessLimit{};
#endif
}

// The layer table: counted, then read again from the reopened file.
void readLayerTable(RecordReader& reader, RecordWriter& writer, RunState& state) {
    state.layerCount = countTableRows(reader, writer, state);
    createLayerArrays(state);
    reopenInputFile(reader);
    rereadLayerTable(reader, state);
}

struct AmbientTable {
    std::int32_t RunState::*degree;
    std::int32_t RunState::*pointCount;
    NodeArray RunState::*nodeValues;
    const char* negativeDegreeMessage;
    const char* overfitMessage;
};

constexpr AmbientTable temperatureTable{&RunState::temperatureDegree, &RunState::temperaturePointCount,
                                        &RunState::ambientTemperature,
                                        "Negative polynomial degree for ambient temperature data",
                                        "Polynomial degree overfits ambient temperature data"};
constexpr AmbientTable velocityTable{&RunState::velocityDegree, &RunState::velocityPointCount,
                                     &RunState::ambientVelocity, "Negative polynomial degree for velocity data",
                                     "Polynomial degree overfits velocity data"};

// An ambient table: counted, its degree checked, read again from the reopened
// file and fitted at every node.
void fitAmbientTable(RecordReader& reader, RecordWriter& writer, RunState& state, const AmbientTable& table) {
    const std::int32_t points = countTableRows(reader, writer, state);
    state.*table.pointCount = points;
    const std::int32_t degree = state.*table.degree;
    if (degree < 0) fatalStop(writer, table.negativeDegreeMessage);
    if (degree >= points) fatalStop(writer, table.overfitMessage);
#ifdef PELNAR_FUZZ
    const std::int64_t order = std::int64_t{degree} + 1;
    if (order * order > harnessFitLimit / points) throw HarnessLimit{};
#endif
    createTableArrays(state, points);
    reopenInputFile(reader);
    rereadAmbientTable(reader, state, points);
    polyfit(writer, state.layoutAngle, state.elementLength, state.elementCount, degree, points, state.tablePositions,
            state.tableValues, state.*table.nodeValues);
}

}  // namespace

float formPi() {
    const float one = 1.0F;
    return 4.0F * std::atan(one);
}

void runPelnar(RecordWriter& writer) {
    RunState state;
    RecordReader reader;

    state.pi = formPi();
    openInputFile(reader, state);
    readPipeRecords(reader, state);
    formElementCount(writer, state);
    createNodeArrays(state);
    readDegreeRecords(reader, state);
    readLayerTable(reader, writer, state);
    buildWall(state);
    rereadEndRecord(reader, state);
    readFluidRecord(reader, state);
    computeInnerFlow(state, writer);
    readMediumAndInletRecords(reader, state);

    fitAmbientTable(reader, writer, state, temperatureTable);
    rereadEndRecord(reader, state);
    releaseTableArrays(state);
    // The velocity table's end record is not read again, and its table arrays
    // stay until the end of the run.
    fitAmbientTable(reader, writer, state, velocityTable);

    computeElementCoefficients(state, writer);
    // The velocities are not read again: their pages, touched already, take
    // the fluid temperatures rather than fresh ones.
    state.fluidTemperature = std::move(state.ambientVelocity);
    computeStatisticsAndMarch(state, writer);
    writeResults(writer, state);
}

}  // namespace pelnar
