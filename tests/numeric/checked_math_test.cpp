#include "numeric/checked_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelnar {
namespace {

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Powers that end no run, against values known exactly: powers whose result
// a double holds, the special cases, and the square, which is the exact
// square rounded once (not the library's power).
TEST(MathRoutines, RealPowerOfExactCases) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double subnormal = 0x1p-1070;
    const struct {
        double base;
        double exponent;
        double expected;
    } cases[] = {
        {6.25, 0.5, 2.5},
        {0x1p-8, 0.625, 0x1p-5},
        {0.5, -1.0, 2.0},
        {4.0, -0.5, 0.5},
        {0x1p-1022, 0.5, 0x1p-511},  // the smallest normal base
        {subnormal, 0.5, 0x1p-535},
        {subnormal, 2.0, 0.0},
        {infinity, 0.5, infinity},
        {0.0, 0.5, 0.0},
        {-0.0, 2.0, 0.0},
        {0.0, 0.0, 1.0},
        {-3.0, 2.0, 9.0},
        {1.0000000000000002, 2.0, 1.0000000000000004},
        {0x1.fffffffffffffp510, 2.0, 0x1.ffffffffffffep1021},  // 2^1022 (1 - 2^-52), rounded once
        {0x1p600, 1.5, 0x1p900},
        {-2.0, -2.0, 0.25},
        {-2.0, 3.0, -8.0},
        {2.0, 1023.0, 0x1p1023},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bitsOf(realPower(c.base, c.exponent)), bitsOf(c.expected))
            << std::hexfloat << c.base << " ** " << c.exponent;
    }
}

// Powers with no exact double, as the model takes them, within one unit of
// the last place of a reference in extended precision.
TEST(MathRoutines, RealPowerWithinAnUlpOfTheExtendedReference) {
    const struct {
        double base;
        double exponent;
    } cases[] = {{7.182, 0.3334}, {0.2557, 0.625}, {1.9, -1.0}, {4.3e5, 0.8}, {1e-300, 0.8}, {10.0, 300.0}};
    for (const auto& c : cases) {
        const double got = realPower(c.base, c.exponent);
        const long double reference = std::pow(static_cast<long double>(c.base), static_cast<long double>(c.exponent));
        const double ulp = std::nextafter(got, std::numeric_limits<double>::infinity()) - got;
        EXPECT_LE(std::fabs(static_cast<long double>(got) - reference), static_cast<long double>(ulp))
            << c.base << " ** " << c.exponent;
    }
}

}  // namespace
}  // namespace pelnar
