/*
 * Holds the process's one ProcessState and reads the run's switches once: the widest vector level
 * the processor offers, capped by PELNAR_SIMD, the AVX-512 extras that the capped level allows,
 * and the thread and power-statistics choices from the environment. processSwitches computes them
 * on its first call and keeps them for the process's life.
 */
#include "runtime/process_state.h"

#include <cstdlib>
#include <string_view>

namespace pelnar {

namespace {

// An unset variable gives an empty view, which matches none of the values compared below, so unset
// means the default.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

SimdLevel processorLevel() {
    // __builtin_cpu_init comes first so that the feature queries below read initialised data.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    return SimdLevel::Baseline;
}

SimdLevel cappedLevel() {
    const SimdLevel level = processorLevel();
    const std::string_view cap = environment("PELNAR_SIMD");
    if (cap == "off") return SimdLevel::Baseline;
    // The cap only ever lowers the level: "avx2" on a processor with only AVX2 or the baseline
    // leaves its level as it is, and any other value is ignored.
    if (cap == "avx2" && level == SimdLevel::Avx512) return SimdLevel::Avx2;
    return level;
}

Switches readSwitches() {
    Switches switches{};
    switches.simdLevel = cappedLevel();
    // Record lanes need the capped level to be AVX-512, so PELNAR_SIMD=avx2 or off turns them off
    // as well.
    switches.avx512RecordLanes = switches.simdLevel == SimdLevel::Avx512 && __builtin_cpu_supports("avx512dq") &&
                                 __builtin_cpu_supports("avx512bw");
    switches.avx512ByteShuffles = switches.avx512RecordLanes && __builtin_cpu_supports("avx512vbmi");
    switches.secondThreadAllowed = environment("PELNAR_THREADS") != "1";
    switches.powerStatistics = environment("PELNAR_POWER_STATISTICS") == "1";
    return switches;
}

// A global rather than a local static: the signal handlers read it, and no
// guard of a first use may stand in their way.
ProcessState theProcessState;

}  // namespace

ProcessState& processState() { return theProcessState; }

const Switches& processSwitches() {
    // A function-local static: readSwitches runs once, on the first call, even when threads race
    // to it.
    static const Switches switches = readSwitches();
    return switches;
}

}  // namespace pelnar
