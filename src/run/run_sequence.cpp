/*
 * Starts a run. It forms pi in single precision, opens the input file and reads the first five
 * fixed records, which describe the pipe, into the run state.
 */
#include "run/run_sequence.h"

#include <cmath>

#include "records/record_reader.h"
#include "run/run_state.h"

namespace pelnar {

namespace {

constexpr const char* inputFileName = "pelnarin.txt";

// One fixed record: its tag, then one real64 field.
void readRealRecord(RecordReader& reader, RunState& state, double& field) {
    // Each record is its own step. Its tag overwrites state.recordTag, so only the last tag read
    // remains.
    reader.beginStep();
    reader.readInt32(state.recordTag);
    reader.readReal64(field);
    reader.endStep();
    ++state.recordCount;
}

// Records 1 to 5: the pipe and its discretisation.
void readPipeRecords(RecordReader& reader, RunState& state) {
    readRealRecord(reader, state, state.innerDiameter);
    readRealRecord(reader, state, state.roughness);
    readRealRecord(reader, state, state.pipeLength);
    readRealRecord(reader, state, state.layoutAngle);
    readRealRecord(reader, state, state.elementLength);
}

}  // namespace

float formPi() {
    const float one = 1.0F;
    // A float argument picks the single-precision atan, so pi is formed and rounded in float.
    return 4.0F * std::atan(one);
}

void runPelnar(RecordWriter& writer) {
    static_cast<void>(writer);
    RunState state;
    RecordReader reader;

    state.pi = formPi();
    reader.openInput(inputFileName);
    // The count is reset before the reads, so it is 5 after the pipe records.
    state.recordCount = 0;
    readPipeRecords(reader, state);
}

}  // namespace pelnar
