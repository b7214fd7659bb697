#pragma once

#include <cstdint>

#include "io/record_writer.h"

namespace pelnar {

// pi of the run: 4 × arctangent(1.0) formed in single precision,
// 3.1415927410125732 (not the double pi).
float formPi();

// The whole run, from forming pi to writing the results file. Returns after a
// normal end; every other end travels as RunEnd, a fatal stop having shown
// its message on the writer's console.
void runPelnar(RecordWriter& writer);

#ifdef PELNAR_FUZZ
// The fuzz build ends a run with HarnessLimit where its size goes beyond what
// the fuzzer can afford per input: more elements than this, right after the
// count is formed; or a profile fit whose normal equations take more than
// this many terms (order x order x points), right after the degree checks.
// Such runs are legitimate, only too slow and too large for the fuzzer's time
// and memory limits; nothing but the counts is looked at.
inline constexpr std::int32_t harnessElementLimit = 1000000;
inline constexpr std::int64_t harnessFitLimit = 20000000;
struct HarnessLimit {};
#endif

}  // namespace pelnar
