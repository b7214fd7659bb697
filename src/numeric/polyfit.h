#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "io/record_writer.h"
#include "model/run_state.h"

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

// Cosine of an angle in degrees. The remainder of angle / 360 decides the four
// exact quadrant values (0, 90, 180, 270 give 1, 0, -1, 0); any other
// remainder, negative ones too, is turned into radians as (r * pi) / 180 with
// pi to 64 bits, each step rounded to double, and its cosine is evaluated and
// returned in extended precision, unrounded.
long double cosDegrees(double angle);

// Whether node `node` (1..elementCount), at `coordinate` on the table axis,
// lies beyond the table: past its largest position by more than the rounding
// that accumulating the node's coordinate can carry, (node + 2) spacings of
// doubles at the coordinate.
bool beyondTable(double coordinate, std::int64_t node, double largestPosition);

// The normal equations of the least-squares polynomial of `degree` through
// the table, n = degree + 1 unknowns: normalMatrix (n x n, by columns,
// leading dimension n) gets the sums of position powers, fitCoefficients (n
// entries) the right-hand side. Every sum is single precision, in table order.
void formNormalEquations(std::int32_t degree, std::int32_t pointCount, const OneBasedArray<double>& tablePositions,
                         const OneBasedArray<double>& tableValues, double* normalMatrix, double* fitCoefficients);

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

// fittedBlockOf for the unrolled orders 1..6, in vectors as wide as the
// processor has; fittedValue one coordinate after another for the others.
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

// Smooths the table (positions, values), rows 1..pointCount, by the
// least-squares polynomial of `degree` and evaluates it at the nodes
// 0..elementCount, node i lying i * elementLength along the pipe, its
// coordinate on the table axis accumulated step by step with the step
// cosDegrees(layoutAngle) * elementLength. Node 0 holds the constant
// coefficient itself. A node beyond the table (beyondTable) ends the run with
// the fatal stop "Portion of pipeline out of medium. Check its layout".
//
// The caller guarantees 0 <= degree < pointCount, elementCount >= 0 and nodeValues holding
// elementCount + 1 entries.
void polyfit(RecordWriter& writer, double layoutAngle, double elementLength, std::int32_t elementCount,
             std::int32_t degree, std::int32_t pointCount, const OneBasedArray<double>& tablePositions,
             const OneBasedArray<double>& tableValues, std::span<double> nodeValues);

}  // namespace pelnar
