#pragma once

#include <optional>
#include <string>

#include "app/run_account.h"
#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

// A file asked for on the command line: its name as typed, and the path it
// is written to, relative to the folder pelnar was started in.
struct OutputPath {
    std::string typed;
    std::string path;
};

// The files a run writes beside its results file when asked: the nodes as a
// CSV table (to standard output for "-"), the profile plot as SVG, and the
// calculation sheet as HTML.
struct OutputRequests {
    std::optional<OutputPath> csv;
    std::optional<OutputPath> plot;
    std::optional<OutputPath> report;
    std::string inputPath;  // the input file as the user named it

    bool any() const { return csv || plot || report; }
    bool csvToStandardOutput() const { return csv && csv->typed == "-"; }
};

// The results file and every requested file: each is written under a
// temporary name first, and none is renamed into place until all are
// complete, so a run that fails changes none of them. A file that cannot be
// written ends the run with "pelnar: cannot write <FILE>: <reason>". The CSV
// table for standard output goes there last.
void writeResultsAndOutputs(RecordWriter& writer, const RunState& state, const RunAccount& account,
                            const OutputRequests& requests);

}  // namespace pelnar
