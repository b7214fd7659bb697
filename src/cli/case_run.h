#pragma once

#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "runtime/run_end.h"

namespace pelnar {

// Runs the case the options name, with the checks a run with arguments
// makes first (the case and its input, the files it is to write): the whole
// process, giving its exit status.
int runCaseCommand(const CaseOptions& options);

// Where a read report happened, as the line that follows it, from the text
// the run read.
std::string locationOf(const ReadPlace& place, const std::string& inputPath, std::string_view inputText);

// A run's end, with where it happened in the input after a read report.
RunEnd located(const RunEnd& end, const std::string& inputPath, std::string_view inputText);

}  // namespace pelnar
