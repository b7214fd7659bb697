#include "app/input_file.h"

#include <limits>

#include "runtime/catalogue.h"
#include "runtime/stop.h"

namespace pelnar {

namespace {

// The fields the conveyed fluid and the surrounding medium share, in order.
void readFluidProperties(RecordReader& reader, Fluid& fluid) {
    reader.readText10(fluid.name);
    reader.readReal32(fluid.density);
    reader.readReal64(fluid.viscosity);
    reader.readReal64(fluid.conductivity);
    reader.readReal32(fluid.specificHeat);
}

}  // namespace

InputFile::InputFile(RecordReader& reader) : reader_(reader) { reader_.openInput(inputFileName); }

void InputFile::reopen() {
    reader_.closeInput();
    reader_.openInput(inputFileName);
}

// A record read by its tag alone: the rest of its line is never looked at.
void InputFile::readTagRecord() {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    reader_.endStep();
}

void InputFile::readRealRecord(double& field) {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    reader_.readReal64(field);
    reader_.endStep();
    ++recordCount_;
}

void InputFile::readDegreeRecord(std::int32_t& degree) {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    reader_.readInt32(degree);
    reader_.endStep();
    ++recordCount_;
}

void InputFile::readHeadingRecord() {
    readTagRecord();
    ++recordCount_;
}

void InputFile::readPipeRecords(Pipe& pipe) {
    readRealRecord(pipe.innerDiameter);
    readRealRecord(pipe.roughness);
    readRealRecord(pipe.pipeLength);
    readRealRecord(pipe.layoutAngle);
    readRealRecord(pipe.elementLength);
}

void InputFile::readDegreeRecords(Pipe& pipe) {
    readDegreeRecord(pipe.temperatureDegree);
    readDegreeRecord(pipe.velocityDegree);
    readHeadingRecord();
}

void InputFile::readFluidRecord(ConveyedFluid& fluid) {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    readFluidProperties(reader_, fluid);
    reader_.readReal32(fluid.flowRate);
    reader_.endStep();
    ++recordCount_;
}

void InputFile::readMediumAndInletRecords(Fluid& medium, float& inletTemperature) {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    readFluidProperties(reader_, medium);
    reader_.endStep();
    ++recordCount_;

    readHeadingRecord();

    reader_.beginStep();
    reader_.readInt32(recordTag_);
    reader_.readReal32(inletTemperature);
    reader_.endStep();
    ++recordCount_;

    readHeadingRecord();
}

std::int32_t InputFile::countTableRows() {
    std::int32_t rows = 0;
    for (;;) {
        readTagRecord();
        // The record count is a 32-bit quantity; a file with more records than
        // it can count is refused rather than counted wrongly.
        if (recordCount_ == std::numeric_limits<std::int32_t>::max()) stopWith(stops::tooManyRecords);
        if (recordTag_ != 0) ++rows;
        ++recordCount_;
        if (recordTag_ == 0 && rows != 0) return rows;
    }
}

// The records in front of a table's rows in a re-reading pass, then each row
// by `readRow(j)`, j = 0..rowCount - 1 in file order.
template <class ReadRow>
void InputFile::rereadTable(std::int32_t rowCount, ReadRow readRow) {
    const std::int32_t firstRow = recordCount_ - rowCount;
    for (std::int32_t i = 1; i < firstRow; ++i) readTagRecord();
    for (std::int32_t i = firstRow; i <= recordCount_ - 1; ++i) {
        reader_.beginStep();
        reader_.readInt32(recordTag_);
        readRow(static_cast<std::size_t>(i - firstRow));
        reader_.endStep();
    }
}

void InputFile::rereadLayerTable(std::span<Layer> layers) {
    rereadTable(static_cast<std::int32_t>(layers.size()), [&](std::size_t j) {
        reader_.readText10(layers[j].name);
        reader_.readReal64(layers[j].conductivity);
        reader_.readReal64(layers[j].thickness);
    });
}

void InputFile::rereadAmbientTable(std::span<double> positions, std::span<double> values) {
    rereadTable(static_cast<std::int32_t>(positions.size()), [&](std::size_t j) {
        reader_.readReal64(positions[j]);
        reader_.readReal64(values[j]);
    });
}

void InputFile::rereadEndRecord() { readTagRecord(); }

}  // namespace pelnar
