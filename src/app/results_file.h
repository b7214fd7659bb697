#pragma once

#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

inline constexpr const char* resultsFileName = "pelnarout.txt";

// Writes the results file: the mean and deviation of the coefficients, the
// mass flow rate, a blank record, the column header, then one record of
// location and fluid temperature per node. It takes the results file's name
// once complete.
void writeResults(RecordWriter& writer, const RunState& state);
// The same records to a stream (a run with arguments writes the results
// file as one of its outputs).
void writeResultsTo(RecordWriter& writer, const RunState& state, OutputStream& stream);

}  // namespace pelnar
