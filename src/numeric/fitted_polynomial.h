#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

namespace pelnar {

// x to a non-negative integer power by repeated squaring, every product
// rounded to double: x^5 = x * x^4, x^6 = x^2 * x^4. The power 0 is 1.0 for
// every x, zero included.
inline double intPower(double x, std::int32_t e) {
    if (e == 0) return 1.0;
    double result = 1.0;
    double square = x;
    for (;;) {
        if ((e & 1) != 0) result = result * square;
        e >>= 1;
        if (e == 0) return result;
        square = square * square;
    }
}

// intPower for an exponent known when compiled: the same products, unrolled.
template <std::int32_t e>
double intPowerSteps(double result, double square) {
    const double next = (e & 1) != 0 ? result * square : result;
    if constexpr ((e >> 1) == 0) {
        return next;
    } else {
        return intPowerSteps<(e >> 1)>(next, square * square);
    }
}

template <std::int32_t e>
double intPowerOf(double x) {
    if constexpr (e == 0) {
        return 1.0;
    } else {
        return intPowerSteps<e>(1.0, x);
    }
}

// One step of a single-precision sum: the term, formed in double, is added to
// the widened sum in double and the sum is rounded back to single precision.
// A sum beyond the single range overflows in that rounding.
inline float addToReal32(float sum, double term) { return static_cast<float>(static_cast<double>(sum) + term); }

// The fitted polynomial at x: the single-precision sum of the n terms in
// ascending powers (constant term first), widened to double.
double fittedValue(double x, const double* fitCoefficients, std::int32_t n);

// fittedValue for n terms known when compiled: the powers are unrolled and
// shared between the terms, the sum the same.
template <std::int32_t n>
__attribute__((always_inline)) inline double fittedValueOf(double x, const double* fitCoefficients) {
    float sum = 0.0F;
    [&]<std::int32_t... j>(std::integer_sequence<std::int32_t, j...>) {
        ((sum = addToReal32(sum, intPowerOf<j>(x) * fitCoefficients[j])), ...);
    }(std::make_integer_sequence<std::int32_t, n>{});
    return static_cast<double>(sum);
}

// The fitted values of a block of fitBlock coordinates.
inline constexpr int fitBlock = 64;

// fittedValueOf for a block: the coefficients and the values in locals, so
// that nothing the loop writes can be a coefficient or a coordinate and the
// loop runs as vectors.
template <std::int32_t n>
__attribute__((always_inline)) inline void fittedBlockOf(const double* x, const double* fitCoefficients,
                                                        double* values) {
    double coefficients[n];
    std::copy(fitCoefficients, fitCoefficients + n, coefficients);
    double value[fitBlock];
    for (int k = 0; k < fitBlock; ++k) value[k] = fittedValueOf<n>(x[k], coefficients);
    std::copy(value, value + fitBlock, values);
}

// fittedBlockOf for the unrolled orders 1..6, in vectors as wide as the run
// may use; fittedValue one coordinate after another for the others.
void fittedBlock(std::int32_t n, const double* x, const double* fitCoefficients, double* values);

// The fitted polynomial of n terms known when compiled: fitted(x) at one
// coordinate, fitted.block(x, values) at a block of them.
template <std::int32_t n>
struct UnrolledFit {
    const double* fitCoefficients;
    double operator()(double x) const { return fittedValueOf<n>(x, fitCoefficients); }
    void block(const double* x, double* values) const { fittedBlock(n, x, fitCoefficients, values); }
};

// The same for any n, one coordinate after another.
struct GeneralFit {
    const double* fitCoefficients;
    std::int32_t n;
    double operator()(double x) const { return fittedValue(x, fitCoefficients, n); }
    void block(const double* x, double* values) const { fittedBlock(n, x, fitCoefficients, values); }
};

// Calls body(fitted) with fitted(x) the fitted polynomial of n terms at x,
// unrolled for the orders of common fits.
template <class Body>
void withFittedPolynomial(std::int32_t n, const double* fitCoefficients, Body&& body) {
    const auto unrolled = [&]<std::int32_t terms>() { body(UnrolledFit<terms>{fitCoefficients}); };
    switch (n) {
    case 1: unrolled.template operator()<1>(); break;
    case 2: unrolled.template operator()<2>(); break;
    case 3: unrolled.template operator()<3>(); break;
    case 4: unrolled.template operator()<4>(); break;
    case 5: unrolled.template operator()<5>(); break;
    case 6: unrolled.template operator()<6>(); break;
    default: body(GeneralFit{fitCoefficients, n});
    }
}

}  // namespace pelnar
