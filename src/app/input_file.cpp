#include "app/input_file.h"

#include <limits>

#include "app/stop.h"

namespace pelnar {

namespace {

// A record read by its tag alone: the rest of its line is never looked at.
void readTagRecord(RecordReader& reader, RunState& state) {
    reader.beginStep();
    reader.readInt32(state.recordTag);
    reader.endStep();
}

void readRealRecord(RecordReader& reader, RunState& state, double& field) {
    reader.beginStep();
    reader.readInt32(state.recordTag);
    reader.readReal64(field);
    reader.endStep();
    ++state.recordCount;
}

void readDegreeRecord(RecordReader& reader, RunState& state, std::int32_t& degree) {
    reader.beginStep();
    reader.readInt32(state.recordTag);
    reader.readInt32(degree);
    reader.endStep();
    ++state.recordCount;
}

void readHeadingRecord(RecordReader& reader, RunState& state) {
    readTagRecord(reader, state);
    ++state.recordCount;
}

// The fields the conveyed fluid and the surrounding medium share, in order.
void readFluidProperties(RecordReader& reader, Text10& name, float& density, double& viscosity,
                         double& conductivity, float& specificHeat) {
    reader.readText10(name);
    reader.readReal32(density);
    reader.readReal64(viscosity);
    reader.readReal64(conductivity);
    reader.readReal32(specificHeat);
}

// The records in front of a table's rows in a re-reading pass, then each row
// by `readRow(j)`, j = 1..rowCount in file order.
template <class ReadRow>
void rereadTable(RecordReader& reader, RunState& state, std::int32_t rowCount, ReadRow readRow) {
    const std::int32_t firstRow = state.recordCount - rowCount;
    for (std::int32_t i = 1; i < firstRow; ++i) readTagRecord(reader, state);
    for (std::int32_t i = firstRow; i <= state.recordCount - 1; ++i) {
        reader.beginStep();
        reader.readInt32(state.recordTag);
        readRow(i - firstRow + 1);
        reader.endStep();
    }
}

}  // namespace

void openInputFile(RecordReader& reader, RunState& state) {
    reader.openInput(inputFileName);
    state.recordCount = 0;
}

void reopenInputFile(RecordReader& reader) {
    reader.closeInput();
    reader.openInput(inputFileName);
}

void readPipeRecords(RecordReader& reader, RunState& state) {
    readRealRecord(reader, state, state.innerDiameter);
    readRealRecord(reader, state, state.roughness);
    readRealRecord(reader, state, state.pipeLength);
    readRealRecord(reader, state, state.layoutAngle);
    readRealRecord(reader, state, state.elementLength);
}

void readDegreeRecords(RecordReader& reader, RunState& state) {
    readDegreeRecord(reader, state, state.temperatureDegree);
    readDegreeRecord(reader, state, state.velocityDegree);
    readHeadingRecord(reader, state);
}

void readFluidRecord(RecordReader& reader, RunState& state) {
    reader.beginStep();
    reader.readInt32(state.recordTag);
    readFluidProperties(reader, state.innerFluidName, state.innerDensity, state.innerViscosity,
                        state.innerConductivity, state.innerSpecificHeat);
    reader.readReal32(state.flowRate);
    reader.endStep();
    ++state.recordCount;
}

void readMediumAndInletRecords(RecordReader& reader, RunState& state) {
    reader.beginStep();
    reader.readInt32(state.recordTag);
    readFluidProperties(reader, state.outerFluidName, state.outerDensity, state.outerViscosity,
                        state.outerConductivity, state.outerSpecificHeat);
    reader.endStep();
    ++state.recordCount;

    readHeadingRecord(reader, state);

    reader.beginStep();
    reader.readInt32(state.recordTag);
    reader.readReal32(state.inletTemperature);
    reader.endStep();
    ++state.recordCount;

    readHeadingRecord(reader, state);
}

std::int32_t countTableRows(RecordReader& reader, RecordWriter& writer, RunState& state) {
    std::int32_t rows = 0;
    for (;;) {
        readTagRecord(reader, state);
        // The record count is a 32-bit quantity; a file with more records than
        // it can count is refused rather than counted wrongly.
        if (state.recordCount == std::numeric_limits<std::int32_t>::max()) {
            fatalStop(writer, "Too many records in input file");
        }
        if (state.recordTag != 0) ++rows;
        ++state.recordCount;
        if (state.recordTag == 0 && rows != 0) return rows;
    }
}

void rereadLayerTable(RecordReader& reader, RunState& state) {
    rereadTable(reader, state, state.layerCount, [&](std::int32_t j) {
        reader.readText10(state.layerName(j));
        reader.readReal64(state.layerConductivity(j));
        reader.readReal64(state.layerThickness(j));
    });
}

void rereadAmbientTable(RecordReader& reader, RunState& state, std::int32_t rowCount) {
    rereadTable(reader, state, rowCount, [&](std::int32_t j) {
        state.tableRow = j;
        reader.readReal64(state.tablePositions(state.tableRow));
        reader.readReal64(state.tableValues(state.tableRow));
    });
}

void rereadEndRecord(RecordReader& reader, RunState& state) { readTagRecord(reader, state); }

}  // namespace pelnar
