#pragma once

#include <string_view>

#include "io/record_writer.h"

namespace pelnar {

// The fatal stop shown: the message as one console write step, then the stop
// text; the run ends with the rejected input's status.
[[noreturn]] void showStop(RecordWriter& writer, std::string_view message);

}  // namespace pelnar
