#include "numeric/polyfit.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "numeric/lu.h"
#include "numeric/rounded_product.h"
#include "runtime/fault_trap.h"
#include "runtime/reports.h"
#include "app/stop.h"
#include "runtime/split_loop.h"

namespace pelnar {

namespace {

// pi to a 64-bit significand (0xC90FDAA22168C235 * 2^-62).
constexpr long double extendedPi = 3.141592653589793238462643383279502884L;

// fmod and cosl are exact or well-behaved for finite arguments, but they are
// library code: they run with the traps held, and a NaN coming out of them
// (only from a non-finite argument) is turned into the invalid-operation
// fault it stands for.
void faultOnNaN(long double result) {
    if (std::isnan(result)) std::feraiseexcept(FE_INVALID);
}

// A fresh uninitialised temporary of `count` entries; every entry is written
// before it is read.
template <class T>
std::unique_ptr<T[]> obtainTemporary(std::size_t count) {
    std::unique_ptr<T[]> storage(new (std::nothrow) T[count]);
    if (!storage) failAutomaticVariable();
    return storage;
}

// The distance from |x| to the next larger double, a power of two formed
// from the bits: no library call, no flag.
double spacingAt(double x) {
    const auto field = static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7ffU);
    const int exponent = std::max(field, 1) - 1075;  // of the last bit of |x|
    const std::uint64_t bits = exponent >= -1022 ? static_cast<std::uint64_t>(exponent + 1023) << 52
                                                 : std::uint64_t{1} << (exponent + 1074);
    return std::bit_cast<double>(bits);
}

double largestTablePosition(const OneBasedArray<double>& tablePositions, std::int32_t pointCount) {
    double largest = std::numeric_limits<double>::lowest();
    for (std::int32_t k = 1; k <= pointCount; ++k) {
        if (tablePositions(k) > largest) largest = tablePositions(k);
    }
    return largest;
}

}  // namespace

bool beyondTable(double coordinate, std::int64_t node, double largestPosition) {
    if (largestPosition >= coordinate) return false;
    // The rounding of node steps, of the step itself and of the input's
    // decimals is no more than node + 2 spacings at the coordinate.
    const double allowance = static_cast<double>(node + 2) * spacingAt(coordinate);
    // Near the top of the double range the comparison is made on halves,
    // which round alike: a bound beyond the range then leaves every
    // coordinate inside rather than overflowing.
    if (largestPosition >= 0x1p1000) return coordinate * 0.5 > largestPosition * 0.5 + allowance * 0.5;
    return coordinate > largestPosition + allowance;
}

long double cosDegrees(double angle) {
    double r = 0.0;
    withTrapsHeld([&] { r = std::fmod(angle, 360.0); });
    faultOnNaN(r);
    // Exact comparisons: a remainder of -0.0 counts as 0.
    if (r == 0.0) return 1.0L;
    if (r == 90.0) return 0.0L;
    if (r == 180.0) return -1.0L;
    if (r == 270.0) return 0.0L;
    const double radians = roundedProduct(extendedPi, r) / 180.0;
    long double cosine = 0.0L;
    withTrapsHeld([&] { cosine = std::cos(static_cast<long double>(radians)); });
    faultOnNaN(cosine);
    return cosine;
}

void formNormalEquations(std::int32_t degree, std::int32_t pointCount, const OneBasedArray<double>& tablePositions,
                         const OneBasedArray<double>& tableValues, double* normalMatrix, double* fitCoefficients) {
    const std::int32_t n = degree + 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        float rightHandSide = 0.0F;
        for (std::int32_t k = 1; k <= pointCount; ++k) {
            rightHandSide = addToReal32(rightHandSide, intPower(tablePositions(k), i - 1) * tableValues(k));
        }
        fitCoefficients[i - 1] = static_cast<double>(rightHandSide);
        for (std::int32_t j = 1; j <= n; ++j) {
            float entry = 0.0F;
            for (std::int32_t k = 1; k <= pointCount; ++k) {
                entry = addToReal32(entry, intPower(tablePositions(k), i + j - 2));
            }
            normalMatrix[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * n] =
                static_cast<double>(entry);
        }
    }
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void fittedBlock(std::int32_t n, const double* x,
                                                                             const double* fitCoefficients,
                                                                             double* values) {
    switch (n) {
    case 1: fittedBlockOf<1>(x, fitCoefficients, values); break;
    case 2: fittedBlockOf<2>(x, fitCoefficients, values); break;
    case 3: fittedBlockOf<3>(x, fitCoefficients, values); break;
    case 4: fittedBlockOf<4>(x, fitCoefficients, values); break;
    case 5: fittedBlockOf<5>(x, fitCoefficients, values); break;
    case 6: fittedBlockOf<6>(x, fitCoefficients, values); break;
    default: for (int k = 0; k < fitBlock; ++k) values[k] = fittedValue(x[k], fitCoefficients, n);
    }
}

double fittedValue(double x, const double* fitCoefficients, std::int32_t n) {
    float sum = 0.0F;
    for (std::int32_t j = 1; j <= n; ++j) sum = addToReal32(sum, intPower(x, j - 1) * fitCoefficients[j - 1]);
    return static_cast<double>(sum);
}

void polyfit(RecordWriter& writer, double layoutAngle, double elementLength, std::int32_t elementCount,
             std::int32_t degree, std::int32_t pointCount, const OneBasedArray<double>& tablePositions,
             const OneBasedArray<double>& tableValues, std::span<double> nodeValues) {
    // A negative degree is rejected by the caller before the fit.
    assert(degree >= 0);
    assert(elementCount >= 0 && nodeValues.size() > static_cast<std::size_t>(elementCount));
    const std::int32_t n = degree + 1;
    const auto order = static_cast<std::size_t>(n);

    // n x n doubles must be addressable before anything is obtained.
    constexpr auto largestCount = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double);
    if (order > largestCount / order) failAutomaticVariable();
    const auto pivotIndex = obtainTemporary<std::int32_t>(order);
    const auto fitCoefficients = obtainTemporary<double>(order);
    const auto normalMatrix = obtainTemporary<double>(order * order);

    formNormalEquations(degree, pointCount, tablePositions, tableValues, normalMatrix.get(), fitCoefficients.get());
    double parity = 0.0;  // written by the factorisation, not needed here
    ludcmp(writer, normalMatrix.get(), n, n, pivotIndex.get(), parity);
    lusolv(normalMatrix.get(), n, n, pivotIndex.get(), fitCoefficients.get());

    nodeValues[0] = fitCoefficients[0];
    if (elementCount < 1) return;

    // The step along the table axis and the largest position are the same for
    // every node.
    const double step = roundedProduct(cosDegrees(layoutAngle), elementLength);
    const double largestPosition = largestTablePosition(tablePositions, pointCount);
    // The coordinate is accumulated node by node, never formed as i * step;
    // a part of the node loop starts from the coordinate of the node before it.
    const auto coordinateBefore = [&](std::int64_t node) {
        double tableCoordinate = 0.0;
        for (std::int64_t i = 1; i < node; ++i) tableCoordinate = step + tableCoordinate;
        return tableCoordinate;
    };
    withFittedPolynomial(n, fitCoefficients.get(), [&](auto fitted) {
        // Nodes begin..end - 1 from the coordinate of the node before them, a
        // block at a time: the block's coordinates in order, then its values,
        // which a whole block forms as vectors. Returns the first node out of
        // the table, or end.
        const auto fitNodes = [&](std::int64_t begin, std::int64_t end) {
            constexpr std::int64_t block = fitBlock;
            double tableCoordinate = coordinateBefore(begin);
            double coordinate[block];
            for (std::int64_t first = begin; first < end; first += block) {
                const std::int64_t count = std::min(block, end - first);
                std::int64_t inside = 0;
                for (; inside < count; ++inside) {
                    tableCoordinate = step + tableCoordinate;
                    if (!(largestPosition >= tableCoordinate) &&
                        beyondTable(tableCoordinate, first + inside, largestPosition)) {
                        break;
                    }
                    coordinate[inside] = tableCoordinate;
                }
                double* const values = &nodeValues[static_cast<std::size_t>(first)];
                if (inside == block) {
                    fitted.block(coordinate, values);
                } else {
                    for (std::int64_t k = 0; k < inside; ++k) values[k] = fitted(coordinate[k]);
                    if (inside < count) return first + inside;
                }
            }
            return end;
        };
        splitNodeLoop(
            1, static_cast<std::int64_t>(elementCount) + 1,
            [&](std::int64_t begin, std::int64_t end) {
                if (fitNodes(begin, end) != end) {
                    fatalStop(writer, "Portion of pipeline out of medium. Check its layout");
                }
            },
            [&](std::int64_t begin, std::int64_t end) { return fitNodes(begin, end) == end; },
            [](std::int64_t, std::int64_t) {});
    });
}

}  // namespace pelnar
