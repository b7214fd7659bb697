#pragma once

#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

inline constexpr const char* resultsFileName = "pelnarout.txt";

// Writes the results file: the mean and deviation of the coefficients, the
// mass flow rate, a blank record, the column header, then one record of
// location and fluid temperature per node.
void writeResults(RecordWriter& writer, const RunState& state);

}  // namespace pelnar
