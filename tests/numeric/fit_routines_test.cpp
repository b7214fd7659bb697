// The numerical routines of the fit: integer powers, the fitted polynomial's
// evaluations, the cosine in degrees and the once-rounded product.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/degrees.h"
#include "numeric/fitted_polynomial.h"
#include "numeric/rounded_product.h"
#include "support/bits.h"

namespace pelnar {
namespace {

using testing::bitsOf;

// ---- intPower and cosDegrees --------------------------------------------

TEST(IntPower, RepeatedSquaring) {
    struct Case {
        double x;
        std::int32_t e;
        double expected;
    };
    // 1.1^5 = 1.1 * 1.1^4 and 1.1^6 = 1.1^2 * 1.1^4; multiplying 1.1 in one
    // factor at a time would end in ...86d and ...7ac.
    const Case cases[] = {
        {0.0, 0, 1.0}, {-3.5, 0, 1.0}, {0.0, 3, 0.0}, {-2.0, 3, -8.0}, {-2.0, 4, 16.0},
        {1.1, 5, 0x1.9c4a6223e186cp+0}, {1.1, 6, 0x1.c585058dde7abp+0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(intPower(c.x, c.e)), bitsOf(c.expected)) << c.x << "^" << c.e;
    }
}

// The unrolled evaluations give the general one's values, bit for bit, one
// coordinate at a time and a block at a time.
TEST(FittedValue, UnrolledOrdersMatchTheGeneralEvaluation) {
    const std::vector<double> coefficients = {12.5, -0.0372, 4.1e-4, -2.3e-6, 7.7e-9, -1.9e-11, 3.0e-14, 5.0e-17};
    const std::vector<double> xs = {0.0, -0.0, 1.1, -1.1, 0.37, 999.999, -1.0000001, 250.0, 3.0e-3, 12345.678};
    double block[fitBlock];
    for (int k = 0; k < fitBlock; ++k) block[k] = xs[static_cast<std::size_t>(k) % xs.size()] * (1.0 + k / 7.0);
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(coefficients.size()); ++n) {
        withFittedPolynomial(n, coefficients.data(), [&](auto fitted) {
            for (const double x : xs) {
                ASSERT_EQ(bitsOf(fitted(x)), bitsOf(fittedValue(x, coefficients.data(), n))) << x << " " << n;
            }
            double values[fitBlock];
            fitted.block(block, values);
            for (int k = 0; k < fitBlock; ++k) {
                ASSERT_EQ(bitsOf(values[k]), bitsOf(fittedValue(block[k], coefficients.data(), n)))
                    << block[k] << " " << n;
            }
        });
    }
}

TEST(CosDegrees, QuadrantsAreExact) {
    struct Case {
        double angle;
        long double expected;
    };
    const Case cases[] = {
        {0.0, 1.0L}, {-0.0, 1.0L}, {360.0, 1.0L}, {-720.0, 1.0L}, {90.0, 0.0L},  {450.0, 0.0L},
        {180.0, -1.0L}, {540.0, -1.0L}, {270.0, 0.0L}, {-360.0, 1.0L},
    };
    for (const Case& c : cases) EXPECT_EQ(cosDegrees(c.angle), c.expected) << c.angle;
}

TEST(CosDegrees, OtherRemaindersGoThroughTheRadianValue) {
    // -90 is not a quadrant case: the cosine of the rounded -pi/2.
    EXPECT_EQ(static_cast<double>(cosDegrees(-90.0)), 6.123233995736766e-17);
    EXPECT_GT(cosDegrees(-90.0), 0.0L);

    // cos 60 comes back just below one half, unrounded.
    const long double cos60 = cosDegrees(60.0);
    EXPECT_LT(cos60, 0.5L);
    EXPECT_GT(cos60, 0.4999999999999999L);
    EXPECT_EQ(roundedProduct(cos60, 50.0), 24.999999999999996);
    EXPECT_EQ(roundedProduct(cos60, 10.0), 4.999999999999999);
    EXPECT_EQ(cosDegrees(420.0), cos60);  // the remainder, not the angle, is converted
    EXPECT_EQ(cosDegrees(-60.0), cos60);
}

// ---- The single rounding of the cosine step ------------------------------

long double twoTo(int k) { return std::ldexp(1.0L, k); }

// An extended-precision value times a double, and the double it must give.
struct ProductCase {
    const char* name;
    long double extended;
    double factor;
    double expected;
};

double naiveProduct(long double extended, double factor) {
    return static_cast<double>(extended * static_cast<long double>(factor));
}

TEST(RoundedProduct, RoundsOnceWhereALongDoubleProductRoundsTwice) {
    // Exact products within 2^-64 of a midpoint between two doubles: a long
    // double product lands on the midpoint and then ties to even.
    const ProductCase cases[] = {
        // (1 + 2^-51)(1 - 2^-53) = 1 + 3 * 2^-53 - 2^-104, just below the midpoint
        {"belowMidpoint", 1.0L + twoTo(-51), 1.0 - 0x1p-53, 1.0 + 0x1p-52},
        // (1 - 2^-53 + 2^-64)(1 + 2^-52) = 1 + 2^-53 + 2^-64 - ..., just above it
        {"aboveMidpoint", 1.0L - twoTo(-53) + twoTo(-64), 1.0 + 0x1p-52, 1.0 + 0x1p-52},
        {"negative", -(1.0L + twoTo(-51)), 1.0 - 0x1p-53, -(1.0 + 0x1p-52)},
        {"scaled", (1.0L + twoTo(-51)) * twoTo(-700), (1.0 - 0x1p-53) * 0x1p900, (1.0 + 0x1p-52) * 0x1p200},
    };
    for (const ProductCase& c : cases) {
        EXPECT_EQ(bitsOf(roundedProduct(c.extended, c.factor)), bitsOf(c.expected)) << c.name;
        EXPECT_NE(bitsOf(naiveProduct(c.extended, c.factor)), bitsOf(c.expected)) << c.name;
    }
}

TEST(RoundedProduct, ZerosSubnormalsAndOverflow) {
    constexpr double least = std::numeric_limits<double>::denorm_min();
    const ProductCase cases[] = {
        {"exact", 0.5L, 50.0, 25.0},
        {"zeroTimesNegative", 0.0L, -5.0, -0.0},
        {"negativeZero", -0.0L, 5.0, -0.0},
        {"zeroFactorOfHugeExtended", 1.0e4000L, 0.0, 0.0},
        {"subnormalTieToEven", 0.5L, 3 * least, 2 * least},
        {"subnormalTieToEvenDown", 0.5L, 5 * least, 2 * least},
        {"subnormalBelowTie", 0.5L - twoTo(-65), 3 * least, least},
        {"underflowToZero", -0.25L, least, -0.0},
        {"toTheLeastNormal", 1.0L - twoTo(-64), 0x1p-1022, 0x1p-1022},
    };
    for (const ProductCase& c : cases) {
        EXPECT_EQ(bitsOf(roundedProduct(c.extended, c.factor)), bitsOf(c.expected)) << c.name;
    }

    // Traps are off here: an overflowing product raises its flag and gives infinity.
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(roundedProduct(2.0L, -std::numeric_limits<double>::max()), -std::numeric_limits<double>::infinity());
    EXPECT_NE(std::fetestexcept(FE_OVERFLOW), 0);
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Reference: the long double product rounded to odd (toward zero, sticky last
// bit when inexact) and then to double; 64 bits hold two more than 53, so the
// second rounding is then the correct single one.
double roundToOddReference(long double extended, double factor) {
    volatile long double a = extended;
    volatile long double b = factor;
    const int mode = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    std::feclearexcept(FE_INEXACT);
    volatile long double truncated = a * b;
    const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
    std::fesetround(mode);
    long double product = truncated;
    if (inexact) {
        unsigned char bytes[sizeof(long double)];
        std::memcpy(bytes, &product, sizeof product);
        bytes[0] |= 1;
        std::memcpy(&product, bytes, sizeof product);
    }
    return static_cast<double>(product);
}

TEST(RoundedProduct, AgreesWithRoundToOddOnRandomOperands) {
    std::uint64_t state = 0x9E3779B97F4A7C15U;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int naiveDisagreements = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        // A cosine-like extended value with a full 64-bit significand.
        const auto significand = next() | (std::uint64_t{1} << 63);
        const long double extended =
            std::ldexp(static_cast<long double>(significand), -64 - static_cast<int>(next() % 8)) *
            ((next() & 1) != 0 ? -1.0L : 1.0L);
        // A double over the whole range, subnormals included.
        const double factor = std::bit_cast<double>(next() & 0x7FEFFFFFFFFFFFFFU);
        const double expected = roundToOddReference(extended, factor);
        ASSERT_EQ(bitsOf(roundedProduct(extended, factor)), bitsOf(expected))
            << std::hexfloat << extended << " * " << factor;
        if (bitsOf(naiveProduct(extended, factor)) != bitsOf(expected)) ++naiveDisagreements;
    }
    // The operands do reach the cases where double rounding goes wrong.
    EXPECT_GT(naiveDisagreements, 0);
}

}  // namespace
}  // namespace pelnar
