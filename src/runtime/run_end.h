#pragma once

#include <string>

namespace pelnar {

// Every way a run ends early travels as this exception up to main, which
// writes `report` to standard error, owes the console its last line end and
// exits with `exitStatus`. A fatal stop has already written its console text
// and carries an empty report with status 3; a run-time error report carries
// its exact bytes and status 1. The arithmetic-fault trap is the one exception
// to this path: it reports from its signal handler.
// The exit statuses of a run.
inline constexpr int successStatus = 0;
inline constexpr int runTimeErrorStatus = 1;
inline constexpr int usageErrorStatus = 2;
inline constexpr int rejectedInputStatus = 3;

struct RunEnd {
    int exitStatus;
    std::string report;
};

}  // namespace pelnar
