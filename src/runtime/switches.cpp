#include "runtime/switches.h"

#include <cstdlib>
#include <string_view>

namespace pelnar {

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

SimdLevel processorLevel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    return SimdLevel::Baseline;
}

SimdLevel cappedLevel() {
    const SimdLevel level = processorLevel();
    const std::string_view cap = environment("PELNAR_SIMD");
    if (cap == "off") return SimdLevel::Baseline;
    if (cap == "avx2" && level == SimdLevel::Avx512) return SimdLevel::Avx2;
    return level;
}

}  // namespace

SimdLevel simdLevel() {
    static const SimdLevel level = cappedLevel();
    return level;
}

bool avx512RecordLanes() {
    static const bool lanes = simdLevel() == SimdLevel::Avx512 && __builtin_cpu_supports("avx512dq") &&
                              __builtin_cpu_supports("avx512bw");
    return lanes;
}

bool avx512ByteShuffles() {
    static const bool shuffles = avx512RecordLanes() && __builtin_cpu_supports("avx512vbmi");
    return shuffles;
}

bool secondThreadAllowed() {
    static const bool allowed = environment("PELNAR_THREADS") != "1";
    return allowed;
}

}  // namespace pelnar
