#pragma once

#include <string_view>

#include "io/record_writer.h"

namespace pelnar {

// The fatal stop of a check that fails: the message as one console write
// step, then the stop text; the run ends with exit status 0.
[[noreturn]] void fatalStop(RecordWriter& writer, std::string_view message);

}  // namespace pelnar
