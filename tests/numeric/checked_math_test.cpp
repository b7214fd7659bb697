#include "numeric/checked_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelnar {
namespace {

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Powers that end no run: the library power, except the square, which is
// the exact square rounded once.
TEST(MathRoutines, RealPowerIsThePowerOrTheRoundedSquare) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double subnormal = 0x1p-1070;
    struct Case {
        double base;
        double exponent;
        double expected;
    } cases[] = {
        {7.182, 0.3334, std::pow(7.182, 0.3334)},
        {0.2557, 0.625, std::pow(0.2557, 0.625)},
        {1.9, -1.0, std::pow(1.9, -1.0)},
        {0x1p-1022, 0.8, std::pow(0x1p-1022, 0.8)},  // the smallest normal base
        {subnormal, 0.8, std::pow(subnormal, 0.8)},
        {subnormal, 2.0, 0.0},
        {infinity, 0.5, infinity},
        {0.0, 0.5, 0.0},
        {-0.0, 2.0, 0.0},
        {0.0, 0.0, 1.0},
        {-3.0, 2.0, 9.0},
        {1.0000000000000002, 2.0, 1.0000000000000004},
        {0x1.fffffffffffffp510, 2.0, 0x1.fffffffffffffp510 * 0x1.fffffffffffffp510},
        {0x1p600, 1.5, std::pow(0x1p600, 1.5)},
        {-2.0, -2.0, 0.25},
        {-2.0, 3.0, -8.0},
        {10.0, 300.0, std::pow(10.0, 300.0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(realPower(c.base, c.exponent)), bitsOf(c.expected))
            << std::hexfloat << c.base << " ** " << c.exponent;
    }
}

}  // namespace
}  // namespace pelnar
