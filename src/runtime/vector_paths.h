#pragma once

#include <utility>

#include "runtime/switches.h"

namespace pelnar {

// One body built for every vector width the processor may have, and the
// widest the run's switches allow chosen at each call:
//
//     struct ScaleGroup {
//         __attribute__((always_inline)) static void run(double* x, double s) { ... }
//     };
//     runOnWidestVectors<ScaleGroup>(x, s);
//
// The body must be always_inline, so that each build below compiles it
// with its own instructions, and must do the same exact operations in every
// build: a vector path differs from its plain twin in speed only. Adding a
// vector path is that struct and one call.
template <class Body, class... Args>
__attribute__((target("avx512f"))) decltype(auto) runBuiltForAvx512(Args&&... args) {
    return Body::run(std::forward<Args>(args)...);
}

template <class Body, class... Args>
__attribute__((target("avx2"))) decltype(auto) runBuiltForAvx2(Args&&... args) {
    return Body::run(std::forward<Args>(args)...);
}

template <class Body, class... Args>
decltype(auto) runBuiltForBaseline(Args&&... args) {
    return Body::run(std::forward<Args>(args)...);
}

template <class Body, class... Args>
decltype(auto) runOnWidestVectors(Args&&... args) {
    switch (simdLevel()) {
    case SimdLevel::Avx512: return runBuiltForAvx512<Body>(std::forward<Args>(args)...);
    case SimdLevel::Avx2: return runBuiltForAvx2<Body>(std::forward<Args>(args)...);
    case SimdLevel::Baseline: break;
    }
    return runBuiltForBaseline<Body>(std::forward<Args>(args)...);
}

}  // namespace pelnar
