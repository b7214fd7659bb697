#pragma once

#include "cli/command_line.h"

namespace pelnar {

// Runs the case the options name, with the checks a run with arguments
// makes first (the case and its input, the files it is to write): the whole
// process, giving its exit status.
int runCaseCommand(const CaseOptions& options);

}  // namespace pelnar
