#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/run_record.h"
#include "io/record_writer.h"
#include "model/run_state.h"
#include "runtime/output_set.h"

namespace pelnar {

// What a run with arguments writes: its results file and the files asked
// for, the nodes as a CSV table, the profile plot as SVG and the calculation
// sheet as HTML; any one of the three may go to standard output.
struct CaseOutputs {
    OutputTarget results;
    std::optional<OutputTarget> csv;
    std::optional<OutputTarget> plot;
    std::optional<OutputTarget> report;
    std::string inputPath;  // the input file as the user named it

    bool anyAskedFor() const { return csv || plot || report; }
    // Whether one of them takes standard output, which then holds data only.
    bool toStandardOutput() const;
    // Every target, the results file first.
    std::vector<OutputTarget> targets() const;
};

// Writes the results file and every file asked for as one output set
// (writeOutputs): all or nothing, but for the targets written in place. The
// sheet takes the run's record.
void writeCaseOutputs(RecordWriter& writer, const RunState& state, const RunRecord& record,
                      const CaseOutputs& outputs);

}  // namespace pelnar
