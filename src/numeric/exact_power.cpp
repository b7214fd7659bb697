/*
 * Computes both powers over arrays for the tests, 64 lanes at a time. Each block's inputs are
 * copied into a local buffer, and runOnWidestVectors runs PowerGroup's loop over it. Only the
 * block's real lanes are copied out to the caller's arrays. PowerGroup takes the power function as
 * a template argument, so both powers share this path.
 */
#include "numeric/exact_power.h"

#include <algorithm>

#include "runtime/vector_paths.h"

namespace pelnar {

namespace {

constexpr std::size_t lanes = 64;

template <dd::Pair (*power)(double)>
struct PowerGroup {
    __attribute__((always_inline)) static void run(const double* x, double* hi, double* lo, std::int64_t* decided) {
#pragma omp simd
        for (std::size_t k = 0; k < lanes; ++k) {
            const bool inDomain = isPositiveNormal(x[k]);
            const dd::Pair value = power(inPowerDomain(x[k]));
            hi[k] = value.hi;
            lo[k] = value.lo;
            // A lane outside the domain was computed on 1.0 and is never decided, whatever
            // roundsAsStdPow says.
            decided[k] = inDomain & roundsAsStdPow(value.hi, value.lo);
        }
    }
};

template <class Group>
void powersOf(const double* x, std::size_t count, dd::Pair* power, bool* decided) {
    double in[lanes];
    double hi[lanes];
    double lo[lanes];
    std::int64_t flags[lanes];
    for (std::size_t first = 0; first < count; first += lanes) {
        const std::size_t n = std::min(lanes, count - first);
        // The tail lanes of a short last block hold 1.0, a positive normal, so they raise no flag,
        // and their results are dropped. For example, with count 100 the second block has n = 36
        // and lanes 36 to 63 are 1.0.
        std::fill(in, in + lanes, 1.0);
        std::copy(x + first, x + first + n, in);
        runOnWidestVectors<Group>(in, hi, lo, flags);
        for (std::size_t k = 0; k < n; ++k) {
            power[first + k] = {hi[k], lo[k]};
            // Any nonzero flag counts as decided.
            decided[first + k] = flags[k] != 0;
        }
    }
}

}  // namespace

void fiveEighthsPowers(const double* x, std::size_t count, dd::Pair* power, bool* decided) {
    powersOf<PowerGroup<fiveEighthsPower>>(x, count, power, decided);
}

void pointEightPowers(const double* u, std::size_t count, dd::Pair* power, bool* decided) {
    powersOf<PowerGroup<pointEightPower>>(u, count, power, decided);
}

}  // namespace pelnar
