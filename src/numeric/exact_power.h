#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numeric/double_double.h"

namespace pelnar {

// The two powers the outer flow takes at every node, x^0.625 and
// u^0.800000011920928955078125 (0.8 at its single-precision value), each
// given as the double std::pow gives, where that can be decided, from
// arithmetic that runs in vector registers.
//
// The decision. Each power is first formed as a double-double (hi + lo)
// within a relative error of 2^-90 of the true value for x^0.625 and 2^-66
// for u^0.8F (fiveEighthsBound, pointEightBound). glibc's pow returns a
// double within 0.54 ulp of the true value (the worst case its source
// states for every build of it), so where the true value lies more than
// 0.04 ulp from every midpoint between two doubles, the only double that
// near is its correct rounding, and std::pow returns it. hi is the
// double-double's rounding; where hi + lo lies more than exactPowerMargin
// (0.05 ulp of hi, which covers the 0.04 ulp and the double-double's own
// error) from both midpoints around hi, the true value is more than 0.04
// ulp from them, and hi is std::pow's result. Otherwise (about one lane in ten) the caller takes
// std::pow for that lane: the results are std::pow's either way, on every
// machine and under either of glibc's builds of pow.
//
// Each function takes any positive normal double; the caller sees to the
// domain (isPositiveNormal) and gives another lane 1.0 instead, so that no
// flag is raised.

inline constexpr double fiveEighthsBound = 0x1p-90;
inline constexpr double pointEightBound = 0x1p-66;
inline constexpr double exactPowerMargin = 0.05;  // in ulps of hi

namespace exact_power {

// Every step below is of the kinds both vector widths have for 64-bit lanes
// (no conversion between integers and doubles, no 64-bit multiplication):
// small whole numbers are held as doubles and moved to and from integers by
// the bits of 2^52 + n.
inline constexpr std::uint64_t exponentMask = 0x7FF0000000000000;
inline constexpr std::uint64_t fractionMask = 0x000FFFFFFFFFFFFF;
inline constexpr double twoTo52 = 0x1p52;
inline constexpr std::uint64_t twoTo52Bits = 0x4330000000000000;

// The biased exponent of a positive double, as a double.
__attribute__((always_inline)) inline double biasedExponent(std::uint64_t bits) {
    return std::bit_cast<double>((bits >> 52) | twoTo52Bits) - twoTo52;
}

// A whole number held as a double, |n| < 2^51, as an integer.
__attribute__((always_inline)) inline std::int64_t wholeOf(double n) {
    return static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(n + twoTo52) - twoTo52Bits);
}

// 2^k for a whole k of the normal range.
__attribute__((always_inline)) inline double twoToThe(std::int64_t k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// 5k, by a shift and an addition (there is no 64-bit multiplication in
// both vector widths).
__attribute__((always_inline)) inline std::int64_t fiveTimes(std::int64_t k) { return (k << 2) + k; }

// a where `bit` (0 or 1) is 1, b where it is 0, chosen by masks: the
// compiler would make a branch of a plain choice that multiplies by 1 or
// not, and a branch holding arithmetic does not run in step with the other
// lanes.
__attribute__((always_inline)) inline double chosen(std::int64_t bit, double a, double b) {
    const std::uint64_t keep = std::uint64_t{0} - static_cast<std::uint64_t>(bit);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & keep) | (std::bit_cast<std::uint64_t>(b) & ~keep));
}

// The significand of `bits` times 2^k, k from 0 to 7: a double in [2^k, 2^(k+1)).
__attribute__((always_inline)) inline double significandTimes(std::uint64_t bits, std::int64_t k) {
    return std::bit_cast<double>((bits & fractionMask) | (static_cast<std::uint64_t>(1023 + k) << 52));
}

}  // namespace exact_power

__attribute__((always_inline)) inline bool isPositiveNormal(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return (bits >= 0x0010000000000000) & (bits < exact_power::exponentMask);
}

// x where it is a positive normal double, 1.0 otherwise: chosen by masks
// rather than a branch, so that the compiler makes no path of its own for
// either (which it would then not run in step with the other lanes).
__attribute__((always_inline)) inline double inPowerDomain(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t keep = std::uint64_t{0} - static_cast<std::uint64_t>(isPositiveNormal(x));
    return std::bit_cast<double>((bits & keep) | (std::bit_cast<std::uint64_t>(1.0) & ~keep));
}

// x^(5/8) for a positive normal x. With x = 2^(8q) r, r in [1, 256), the
// power is 2^(5q) r^(5/8), and r^(5/8) the eighth root of w = r^5 (a
// double-double within 8u² of the exact power): a guess of w^(-1/8) from
// r's exponent and a cubic in its significand (within 0.14 %), three Newton
// steps for that inverse root in doubles (each squares the error, times
// 4.5), the root z = w y^7, and one Newton step for z in double-double
// arithmetic, whose residual w - z^8 is formed exactly enough that the
// root's error is then of the order of u².
__attribute__((always_inline)) inline dd::Pair fiveEighthsPower(double x) {
    using namespace exact_power;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto shifted = static_cast<std::int64_t>(bits >> 52) + 1;  // the exponent + 1024
    const std::int64_t j = shifted & 7;
    const std::int64_t q = (shifted >> 3) - 128;
    const double r = significandTimes(bits, j);
    const double t = significandTimes(bits, 0) - 1.0;

    double y = ((-0.11386962343495845 * t + 0.36038223747754194) * t + -0.5977265239761349) * t + 0.9987759224511813;
    y = y * chosen(j & 1, 0.6484197773255048, 1.0);         // 2^(-5/8)
    y = y * chosen((j >> 1) & 1, 0.42044820762685725, 1.0);  // 2^(-5/4)
    y = y * chosen((j >> 2) & 1, 0.1767766952966369, 1.0);   // 2^(-5/2)

    const dd::Pair r2 = dd::twoProduct(r, r);
    const dd::Pair w = dd::times(dd::times(r2, r2), r);
#pragma GCC unroll 3
    for (int step = 0; step < 3; ++step) {
        const double y2 = y * y;
        const double y4 = y2 * y2;
        y = y + y * (1.0 - w.hi * (y4 * y4)) * 0.125;
    }
    const double y2 = y * y;
    const double y4 = y2 * y2;
    const double y7 = y4 * y2 * y;
    const double z = w.hi * y7;
    const dd::Pair z2 = dd::twoProduct(z, z);
    const dd::Pair z4 = dd::times(z2, z2);
    const dd::Pair root = dd::fastTwoSum(z, dd::residual(w, dd::times(z4, z4)) * y7 * 0.125);
    const double scale = twoToThe(fiveTimes(q));
    return {root.hi * scale, root.lo * scale};
}

// ln m for m in [1, 2), within 2e-15 of it: 2 atanh(s), s = (m - 1)/(m + 1)
// below 1/3, to the term in s^27.
__attribute__((always_inline)) inline double logOfSignificand(double m) {
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double sum = 1.0 / 27.0;
#pragma GCC unroll 13
    for (int k = 12; k >= 0; --k) sum = sum * s2 + 1.0 / static_cast<double>(2 * k + 1);
    return 2.0 * s * sum;
}

// u^0.8F for a positive normal u. 0.8F is 4/5 + 1/83886080, so the power is
// u^(4/5) × u^(1/83886080). With u = 2^(5q) r, r in [1, 32), u^(4/5) is
// 2^(4q) r^(4/5), the fifth root of w = r^4, found as x^(5/8)'s root is (a
// cubic guess within 0.23 %, three Newton steps, one in double-double). The
// second factor is exp(a), a = ln(u)/83886080, at most 8.5e-6 in magnitude:
// 1 + a + a²/2 + a³/6 + a^4/24, with ln u = e ln 2 + ln m to within 6e-14,
// which moves the factor by less than 2^-69.
__attribute__((always_inline)) inline dd::Pair pointEightPower(double u) {
    using namespace exact_power;
    const auto bits = std::bit_cast<std::uint64_t>(u);
    const double biased = biasedExponent(bits);
    const auto shifted = static_cast<std::int64_t>(bits >> 52) + 2;  // the exponent + 1025
    // shifted / 5 lies 0, 0.2, 0.4, 0.6 or 0.8 above its whole part, to
    // within far less than 0.1: 0.4 below, it rounds to that whole part.
    const std::int64_t fifths = wholeOf((biased + 2.0) / 5.0 - 0.4);
    const std::int64_t j = shifted - fiveTimes(fifths);
    const double r = significandTimes(bits, j);
    const double m = significandTimes(bits, 0);
    const double t = m - 1.0;

    double y = ((-0.161970911024228 * t + 0.4957141370417431) * t + -0.7588260212956228) * t + 0.9981602469270425;
    y = y * chosen(j & 1, 0.5743491774985174, 1.0);          // 2^(-4/5)
    y = y * chosen((j >> 1) & 1, 0.32987697769322355, 1.0);  // 2^(-8/5)
    y = y * chosen((j >> 2) & 1, 0.1088188204120155, 1.0);   // 2^(-16/5)

    const dd::Pair r2 = dd::twoProduct(r, r);
    const dd::Pair w = dd::times(r2, r2);
#pragma GCC unroll 3
    for (int step = 0; step < 3; ++step) {
        const double y2 = y * y;
        y = y + y * (1.0 - w.hi * (y2 * y2 * y)) * 0.2;
    }
    const double y2 = y * y;
    const double y4 = y2 * y2;
    const double z = w.hi * y4;
    const dd::Pair z2 = dd::twoProduct(z, z);
    const dd::Pair z5 = dd::times(dd::times(z2, z2), z);
    const dd::Pair root = dd::fastTwoSum(z, dd::residual(w, z5) * y4 * 0.2);

    constexpr double ln2 = 0.6931471805599453;
    const double a = ((biased - 1023.0) * ln2 + logOfSignificand(m)) * (1.0 / 83886080.0);
    const double grown = a * (1.0 + a * (0.5 + a * (1.0 / 6.0 + a * (1.0 / 24.0))));
    const dd::Pair power = dd::plus(root, dd::times(root, grown));
    const double scale = twoToThe((fifths - 205) << 2);
    return {power.hi * scale, power.lo * scale};
}

// Whether a power's double-double lies far enough from the midpoints on
// both sides of hi that hi is std::pow's result (see above). Where hi is a
// power of two, the doubles below it lie half as far apart, and 0.54 ulp of
// the true value is more than the distance to one of them when the ulp is
// counted at hi: such a lane, one in about 2^52, is left to std::pow. The
// pair comes as two doubles: a pair whose bits are read is kept in memory,
// which keeps the loop from running as vectors.
__attribute__((always_inline)) inline bool roundsAsStdPow(double hi, double lo) {
    using namespace exact_power;
    const auto bits = std::bit_cast<std::uint64_t>(hi);
    const double ulp = std::bit_cast<double>(bits & exponentMask) * 0x1p-52;
    const bool powerOfTwo = (bits & fractionMask) == 0;
    const double room = ulp * 0.5 - std::fabs(lo);
    return static_cast<int>(!powerOfTwo) & static_cast<int>(room > ulp * exactPowerMargin);
}

// A lane's power: the double std::pow gives where `decided`; otherwise the
// caller takes std::pow itself.
struct PowerLane {
    double value;
    bool decided;
};

__attribute__((always_inline)) inline PowerLane fiveEighthsLane(double x) {
    const bool inDomain = isPositiveNormal(x);
    const dd::Pair power = fiveEighthsPower(inPowerDomain(x));
    return {power.hi, static_cast<bool>(inDomain & roundsAsStdPow(power.hi, power.lo))};
}

__attribute__((always_inline)) inline PowerLane pointEightLane(double u) {
    const bool inDomain = isPositiveNormal(u);
    const dd::Pair power = pointEightPower(inPowerDomain(u));
    return {power.hi, static_cast<bool>(inDomain & roundsAsStdPow(power.hi, power.lo))};
}

// The two powers over arrays, on the widest vectors the run allows, for the
// tests: each lane's double-double and whether it is decided.
void fiveEighthsPowers(const double* x, std::size_t count, dd::Pair* power, bool* decided);
void pointEightPowers(const double* u, std::size_t count, dd::Pair* power, bool* decided);

}  // namespace pelnar
