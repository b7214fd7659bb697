// The vector power: its error bound against the true value, checked in
// quadruple precision and, on millions of inputs, in extended precision; its
// decided lanes are std::pow's result; and the decision at its margin.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/exact_power.h"

namespace pelnar {
namespace {

// A power as the model takes it: its exponent as a double, the vector
// routine, its bound.
struct PowerUnderTest {
    const char* name;
    double exponent;
    void (*powers)(const double*, std::size_t, dd::Pair*, bool*);
    double bound;
};
const PowerUnderTest fiveEighths{"x^0.625", 0.625, fiveEighthsPowers, fiveEighthsBound};
const PowerUnderTest pointEight{"u^0.8F", static_cast<double>(0.8F), pointEightPowers, pointEightBound};

// Inputs spread evenly in their logarithm from 2^low to 2^high, with the
// ends, 1, and powers of two with their neighbours among them.
std::vector<double> spreadInputs(std::size_t count, double low, double high, std::uint64_t seed) {
    std::mt19937_64 numbers(seed);
    std::uniform_real_distribution<double> exponent(low, high);
    std::vector<double> inputs = {std::exp2(low), std::exp2(high), 1.0, std::nextafter(1.0, 2.0),
                                  std::nextafter(1.0, 0.0)};
    for (int k = static_cast<int>(low); k <= static_cast<int>(high); ++k) {
        const double power = std::ldexp(1.0, k);
        inputs.insert(inputs.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, DBL_MAX)});
    }
    while (inputs.size() < count) inputs.push_back(std::exp2(exponent(numbers)));
    return inputs;
}

struct Measured {
    double worstRelativeError = 0.0;  // against the reference
    std::size_t decided = 0;
    std::size_t differFromStdPow = 0;  // among the decided
};

template <class Reference>
Measured measure(const PowerUnderTest& power, const std::vector<double>& inputs, Reference reference) {
    std::vector<dd::Pair> values(inputs.size());
    std::vector<char> flags(inputs.size());
    power.powers(inputs.data(), inputs.size(), values.data(), reinterpret_cast<bool*>(flags.data()));
    Measured measured;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // A subnormal input (below the lowest power of two) is outside the
        // domain: its lane is not decided, whatever its pair holds.
        if (!isPositiveNormal(inputs[k])) continue;
        measured.worstRelativeError =
            std::max(measured.worstRelativeError, reference(inputs[k], values[k]));
        if (flags[k] == 0) continue;
        ++measured.decided;
        if (values[k].hi != std::pow(inputs[k], power.exponent)) ++measured.differFromStdPow;
    }
    return measured;
}

// The relative error of hi + lo in quadruple precision (113 bits): the
// check of the stated bounds.
auto quadrupleError(const PowerUnderTest& power) {
    return [&power](double x, const dd::Pair& value) {
        const __float128 exact = powq(static_cast<__float128>(x), static_cast<__float128>(power.exponent));
        const __float128 got = static_cast<__float128>(value.hi) + static_cast<__float128>(value.lo);
        return static_cast<double>(fabsq((got - exact) / exact));
    };
}

// The same in extended precision (64 bits, within about 2^-63 itself),
// fast enough for millions of inputs.
auto extendedError(const PowerUnderTest& power) {
    return [&power](double x, const dd::Pair& value) {
        const long double exact = std::pow(static_cast<long double>(x), static_cast<long double>(power.exponent));
        const long double got = static_cast<long double>(value.hi) + static_cast<long double>(value.lo);
        return static_cast<double>(std::fabs((got - exact) / exact));
    };
}

// Where the model takes the powers: Re / 282000 for Reynolds numbers from
// far below any forced convection to far beyond any pipe, and that power
// plus 1; and the whole normal range, which the routines also handle.
struct Domain {
    const PowerUnderTest* power;
    double low;
    double high;
};
const Domain modelDomains[] = {{&fiveEighths, -60.0, 20.0}, {&pointEight, 0.0, 14.0}};
const Domain wholeRanges[] = {{&fiveEighths, -1022.0, 1023.0}, {&pointEight, -1022.0, 1023.0}};

TEST(ExactPower, WithinItsBoundInQuadruplePrecision) {
    for (const Domain* domains : {modelDomains, wholeRanges}) {
        for (std::size_t d = 0; d < 2; ++d) {
            const Domain& domain = domains[d];
            const Measured measured =
                measure(*domain.power, spreadInputs(100000, domain.low, domain.high, 7 + d), quadrupleError(*domain.power));
            EXPECT_LE(measured.worstRelativeError, domain.power->bound) << domain.power->name << " from 2^" << domain.low;
        }
    }
}

// Millions of inputs where the model takes the powers: every decided lane
// is std::pow's result, about nine lanes in ten are decided, and the error
// is below what extended precision can see.
TEST(ExactPower, DecidedLanesAreStdPowOnMillionsOfInputs) {
    for (std::size_t d = 0; d < 2; ++d) {
        const Domain& domain = modelDomains[d];
        const std::vector<double> inputs = spreadInputs(4000000, domain.low, domain.high, 11 + d);
        const Measured measured = measure(*domain.power, inputs, extendedError(*domain.power));
        EXPECT_EQ(measured.differFromStdPow, 0U) << domain.power->name;
        EXPECT_GT(static_cast<double>(measured.decided), 0.85 * static_cast<double>(inputs.size())) << domain.power->name;
        EXPECT_LE(measured.worstRelativeError, 0x1p-61) << domain.power->name;
    }
}

TEST(ExactPower, LanesOutsideTheDomainAreNotDecided) {
    const double outside[] = {0.0, -0.0, -1.0, DBL_TRUE_MIN, std::nextafter(DBL_MIN, 0.0), HUGE_VAL, -HUGE_VAL,
                              std::nan("")};
    for (const PowerUnderTest* power : {&fiveEighths, &pointEight}) {
        dd::Pair values[std::size(outside)];
        bool decided[std::size(outside)];
        power->powers(outside, std::size(outside), values, decided);
        for (std::size_t k = 0; k < std::size(outside); ++k) EXPECT_FALSE(decided[k]) << power->name << " " << k;
    }
}

// A double-double hi + lo is decided when it lies more than the margin,
// 0.05 ulp of hi, from the midpoints on either side of hi, and hi is not a
// power of two.
TEST(ExactPower, TheDecisionAtItsMargin) {
    struct Case {
        double hi;
        double lo;  // in ulps of hi
        bool decided;
    };
    const double margin = exactPowerMargin;
    const double step = 1e-9;  // far below the margin, far above the lo's own rounding
    const Case cases[] = {
        {1.5, 0.0, true},
        {1.5, 0.5 - margin - step, true},
        {1.5, 0.5 - margin + step, false},
        {1.5, -(0.5 - margin - step), true},
        {1.5, -(0.5 - margin + step), false},
        {3.0e-200, 0.44, true},
        {3.0e200, -0.46, false},
        {2.0, 0.0, false},
        {2.0, 0.2, false},
        {0x1p-700, -0.1, false},
    };
    for (const Case& c : cases) {
        const double ulp = std::nextafter(c.hi, HUGE_VAL) - c.hi;
        EXPECT_EQ(roundsAsStdPow(c.hi, c.lo * ulp), c.decided) << c.hi << " " << c.lo;
    }
}

// Inputs whose double-double lies just inside or just outside the margin,
// found among many: the decision goes the way the margin says, and the
// lane's value, with std::pow where it is not decided, is std::pow's.
TEST(ExactPower, InputsAtTheMarginComeOutAsStdPow) {
    for (const Domain& domain : modelDomains) {
        const std::vector<double> inputs = spreadInputs(2000000, domain.low, domain.high, 23);
        std::vector<dd::Pair> values(inputs.size());
        std::vector<char> flags(inputs.size());
        domain.power->powers(inputs.data(), inputs.size(), values.data(), reinterpret_cast<bool*>(flags.data()));
        std::size_t inside = 0;
        std::size_t outside = 0;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const double ulp = std::nextafter(values[k].hi, HUGE_VAL) - values[k].hi;
            // A power of two, whose midpoint below is nearer, is left to
            // the test of the decision itself.
            if ((std::bit_cast<std::uint64_t>(values[k].hi) & 0x000FFFFFFFFFFFFF) == 0) continue;
            const double fromMidpoint = 0.5 - std::fabs(values[k].lo) / ulp;  // in ulps
            const double beyondMargin = fromMidpoint - exactPowerMargin;
            if (std::fabs(beyondMargin) > 1e-4) continue;
            (beyondMargin > 0 ? inside : outside) += 1;
            EXPECT_EQ(flags[k] != 0, beyondMargin > 0) << inputs[k];
            const double value = flags[k] != 0 ? values[k].hi : std::pow(inputs[k], domain.power->exponent);
            EXPECT_EQ(value, std::pow(inputs[k], domain.power->exponent)) << inputs[k];
        }
        EXPECT_GT(inside, 50U) << domain.power->name;
        EXPECT_GT(outside, 50U) << domain.power->name;
    }
}

}  // namespace
}  // namespace pelnar
