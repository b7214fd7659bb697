#pragma once

#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

inline constexpr const char* resultsFileName = "pelnarout.txt";

// Writes the results file: the mean and deviation of the coefficients, the
// mass flow rate, a blank record, the column header, then one record of
// location and fluid temperature per node.
// Where the results go to a new file beside the results file, it takes the
// results file's name at once, or, with `rename` false, at
// writer.commitResults().
void writeResults(RecordWriter& writer, const RunState& state, bool rename = true);

}  // namespace pelnar
