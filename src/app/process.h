#pragma once

#include <unistd.h>

#include <functional>

#include "io/record_writer.h"

namespace pelnar {

// Runs `run` as the whole process: traps armed first, then the run, then the
// ending every run shares (the report on standard error, the console's owed
// line end). The writer's console is `consoleFd`: standard output, or
// standard error where standard output carries data. Returns the exit status.
int runProcess(const std::function<void(RecordWriter& writer)>& run, int consoleFd = STDOUT_FILENO);

}  // namespace pelnar
