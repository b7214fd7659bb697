/*
 * Each switch is read through processSwitches, so the environment and the processor are examined
 * once, on the first call of any of these.
 */
#include "runtime/switches.h"

#include "runtime/process_state.h"

namespace pelnar {

SimdLevel simdLevel() { return processSwitches().simdLevel; }
bool avx512RecordLanes() { return processSwitches().avx512RecordLanes; }
bool avx512ByteShuffles() { return processSwitches().avx512ByteShuffles; }
bool secondThreadAllowed() { return processSwitches().secondThreadAllowed; }
bool powerStatisticsWanted() { return processSwitches().powerStatistics; }

}  // namespace pelnar
