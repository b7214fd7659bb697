/*
 * Fits a least-squares polynomial in three steps. The normal equations are formed with
 * single-precision sums, ludcmp factorises the matrix in place, and lusolv overwrites the
 * right-hand side with the coefficients. The scratch arrays are unique_ptr temporaries from
 * nothrow new, released on return. Failing to obtain one, or the returned vector, ends the run
 * with the automatic-variable report.
 */
#include "numeric/least_squares.h"

#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "numeric/fitted_polynomial.h"
#include "numeric/lu.h"
#include "runtime/reports.h"

namespace pelnar {

namespace {

// A fresh uninitialised temporary of `count` entries; every entry is written
// before it is read.
template <class T>
std::unique_ptr<T[]> obtainTemporary(std::size_t count) {
    // nothrow new gives null rather than throwing; the entries of int and double arrays are left
    // uninitialised.
    std::unique_ptr<T[]> storage(new (std::nothrow) T[count]);
    if (!storage) failAutomaticVariable();
    return storage;
}

}  // namespace

void formNormalEquations(std::int32_t degree, std::span<const double> positions, std::span<const double> values,
                         double* normalMatrix, double* rightHandSide) {
    const std::int32_t n = degree + 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        float sum = 0.0F;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            // Row i of the right-hand side is the sum of position^(i-1) × value over the table, in
            // table order.
            sum = addToReal32(sum, intPower(positions[k], i - 1) * values[k]);
        }
        rightHandSide[i - 1] = static_cast<double>(sum);
        for (std::int32_t j = 1; j <= n; ++j) {
            float entry = 0.0F;
            // Entry (i, j) is the sum of position^(i+j-2), so the matrix is symmetric and each
            // off-diagonal sum is formed twice. For degree 1 and positions {1, 2} this gives 2, 3,
            // 3, 5. An empty table gives all zeros.
            for (const double position : positions) entry = addToReal32(entry, intPower(position, i + j - 2));
            normalMatrix[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * n] =
                static_cast<double>(entry);
        }
    }
}

std::vector<double> fitLeastSquares(std::int32_t degree, std::span<const double> positions,
                                    std::span<const double> values, const std::function<void()>& onZeroRow) {
    // A negative degree is rejected before the fit.
    assert(degree >= 0);
    const std::int32_t n = degree + 1;
    const auto order = static_cast<std::size_t>(n);
    // n x n doubles must be addressable before anything is obtained.
    constexpr auto largestCount = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double);
    // The test divides instead of multiplying so that order × order cannot itself overflow.
    if (order > largestCount / order) failAutomaticVariable();
    const auto pivotIndex = obtainTemporary<std::int32_t>(order);
    const auto fitCoefficients = obtainTemporary<double>(order);
    const auto normalMatrix = obtainTemporary<double>(order * order);

    // fitCoefficients first holds the right-hand side; lusolv then overwrites it in place with the
    // solution.
    formNormalEquations(degree, positions, values, normalMatrix.get(), fitCoefficients.get());
    double parity = 0.0;  // written by the factorisation, not needed here
    // The leading dimension is the order n. pivotIndex records the row swaps that lusolv replays.
    // A zero row, as from an empty table, calls onZeroRow.
    ludcmp(normalMatrix.get(), n, n, pivotIndex.get(), parity, onZeroRow);
    lusolv(normalMatrix.get(), n, n, pivotIndex.get(), fitCoefficients.get());
    std::vector<double> coefficients;
    // A failed allocation of the vector gives the same report as a failed temporary.
    try {
        coefficients.assign(fitCoefficients.get(), fitCoefficients.get() + n);
    } catch (const std::bad_alloc&) {
        failAutomaticVariable();
    }
    return coefficients;
}

}  // namespace pelnar
