#pragma once

#include "records/record_writer.h"

namespace pelnar {

// The whole run, from forming pi to writing the results file. Returns after a
// normal end; every other end travels as RunEnd.
void runPelnar(RecordWriter& writer);

}  // namespace pelnar
