#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelnar {

// The exit statuses of a run.
inline constexpr int successStatus = 0;
inline constexpr int runTimeErrorStatus = 1;
inline constexpr int usageErrorStatus = 2;
inline constexpr int rejectedInputStatus = 3;
// --strict: the input holds a likely mistake, and no file was written.
inline constexpr int strictWarningStatus = 4;
// pelnar solve found no answer: the target is not between the figures at
// the range's ends, a run there or inside it stopped, the figure jumps
// across the target, or the runs allowed ran out.
inline constexpr int noAnswerStatus = 5;

// Where in the input file a read report happened: a line, counted from 1, or
// the end of the file.
struct ReadPlace {
    std::int64_t line = 0;
    bool atEnd = false;
};

// Every way a run ends early travels as this exception up to runProcess,
// which writes `report` to standard error, owes the console its last line
// end and gives `exitStatus` as the process's exit status. A fatal stop has already written its console text
// and carries an empty report with status 3; a run-time error report carries
// its exact bytes and status 1, and a report of the input file's reader also
// where it happened. The arithmetic-fault trap is the one exception to this
// path: it reports from its signal handler.
struct RunEnd {
    int exitStatus;
    std::string report;
    std::optional<ReadPlace> readPlace = std::nullopt;
};

}  // namespace pelnar
