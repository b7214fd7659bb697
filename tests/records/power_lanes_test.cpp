#include "records/power_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "numeric/checked_math.h"
#include "runtime/run_end.h"

namespace pelnar {
namespace {

using Lanes = std::array<double, powerLaneCount>;

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Every lane against realPower on its own, bit for bit, into another array
// and in place.
void expectLanesAreRealPowers(const Lanes& base, double exponent) {
    Lanes result{};
    realPowerLanes(base.data(), exponent, result.data());
    Lanes inPlace = base;
    realPowerLanes(inPlace.data(), exponent, inPlace.data());
    for (int k = 0; k < powerLaneCount; ++k) {
        const auto lane = static_cast<std::size_t>(k);
        const std::uint64_t expected = bitsOf(realPower(base[lane], exponent));
        ASSERT_EQ(bitsOf(result[lane]), expected) << std::hexfloat << base[lane] << " ** " << exponent;
        ASSERT_EQ(bitsOf(inPlace[lane]), expected) << std::hexfloat << base[lane] << " ** " << exponent << " in place";
    }
}

// On a processor with 512-bit vectors the lanes are computed together, and
// must then be the library's powers over the whole range of positive normal
// bases: any bits at all, bases near 1 (where the power is next to 1), and the
// ratios of Reynolds numbers and their sums with 1 that the outer flow takes.
TEST(RealPowerLanes, EveryLaneIsTheLibraryPowerOverTheWholeRange) {
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
        EXPECT_TRUE(realPowerLanesVectorised()) << "the C library's power differs from the vector lanes";
    }
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> unitExponent(-1.0, 1.0);
    std::uniform_real_distribution<double> ratio(1e-9, 40.0);
    const auto anyPositiveFinite = [&] {
        double value = 0.0;
        do {
            value = std::bit_cast<double>(random() >> 1);
        } while (!std::isfinite(value));
        return value;
    };
    const auto nearOne = [&] {
        return 1.0 + std::ldexp(static_cast<double>(random() >> 11), -53 - static_cast<int>(random() % 40));
    };
    for (int group = 0; group < 60000; ++group) {
        Lanes base{};
        for (std::size_t k = 0; k < base.size(); ++k) {
            switch ((static_cast<std::size_t>(group) + k) % 4) {
                case 0: base[k] = anyPositiveFinite(); break;
                case 1: base[k] = nearOne(); break;
                case 2: base[k] = ratio(random); break;
                default: base[k] = 1.0 + ratio(random); break;
            }
        }
        for (const double exponent : {0.625, 0.8, unitExponent(random)}) {
            expectLanesAreRealPowers(base, exponent);
            if (HasFatalFailure()) return;
        }
    }
}

// Lanes the library leaves to its special cases, and exponents outside the
// vector path, mixed with ordinary lanes: each is realPower's value, and no
// lane raises a flag that the run traps.
TEST(RealPowerLanes, SpecialLanesAreRealPowersAndRaiseNothing) {
    const double infinity = std::numeric_limits<double>::infinity();
    const Lanes special{1.0, 0x1p-1022, 0x1p-1070, 0.0, infinity, 1.5, 0x1.fffffffffffffp-1, 3.0e5};
    const Lanes extreme{0x1.fffffffffffffp1023, 1.0000000000000002, -0.0, 2.0, 0.1, 1.0e-300, 7.0, 0x1p-1074};
    const Lanes ordinary{1.5, 0.3, 2.0, 1.0e5, 0.999, 1.0, 0x1p-1022, 7.0};
    struct Case {
        const Lanes* base;
        double exponent;
    } cases[] = {
        {&special, 0.625}, {&special, 0.8},    {&special, 0x1p-70}, {&ordinary, -1.0},  {&extreme, 0.625},
        {&extreme, 0.8},   {&extreme, 0.3334}, {&ordinary, 2.0}, {&ordinary, 1.5},   {&ordinary, -0.3334},
    };
    for (const Case& c : cases) {
        std::feclearexcept(FE_ALL_EXCEPT);
        expectLanesAreRealPowers(*c.base, c.exponent);
        EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0) << "exponent " << c.exponent;
    }
}

// A lane that realPower refuses ends the run with its report.
TEST(RealPowerLanes, ANegativeBaseEndsTheRunAsRealPowerDoes) {
    const Lanes base{1.5, 2.0, -2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    Lanes result{};
    try {
        realPowerLanes(base.data(), 0.625, result.data());
        FAIL() << "no report";
    } catch (const RunEnd& end) {
        EXPECT_NE(end.report.find("**: DOMAIN error"), std::string::npos) << end.report;
    }
}

}  // namespace
}  // namespace pelnar
