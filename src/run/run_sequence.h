#pragma once

#include "records/record_writer.h"

namespace pelnar {

// pi of the run: 4 × arctangent(1.0) formed in single precision,
// 3.1415927410125732 (not the double pi).
float formPi();

// The whole run, from forming pi to writing the results file. Returns after a
// normal end; every other end travels as RunEnd.
void runPelnar(RecordWriter& writer);

}  // namespace pelnar
