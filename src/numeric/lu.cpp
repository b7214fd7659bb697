#include "numeric/lu.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "runtime/reports.h"

namespace pelnar {

namespace {

// Orders up to this keep their row scales on the stack; larger ones get
// storage sized by the order.
constexpr std::int32_t fixedScaleEntries = 500;

// Column-major view of the leading block, indexed from 1.
template <class Element>
class ColumnMajor {
public:
    ColumnMajor(Element* storage, std::int32_t leadingDimension)
        : storage_(storage), leadingDimension_(static_cast<std::ptrdiff_t>(leadingDimension)) {}
    Element& operator()(std::int32_t i, std::int32_t j) const {
        return storage_[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * leadingDimension_];
    }

private:
    Element* storage_;
    std::ptrdiff_t leadingDimension_;
};

}  // namespace

void ludcmp(double* matrix, std::int32_t order, std::int32_t leadingDimension, std::int32_t* pivotIndex,
            double& parity, const std::function<void()>& onZeroRow) {
    const std::int32_t n = order;
    const ColumnMajor<double> a(matrix, leadingDimension);
    parity = 1.0;
    if (n <= 0) return;

    std::array<double, fixedScaleEntries> fixedScale;
    std::unique_ptr<double[]> largeScale;
    double* scale = fixedScale.data();
    if (n > fixedScaleEntries) {
        largeScale.reset(new (std::nothrow) double[static_cast<std::size_t>(n)]);
        if (!largeScale) failAutomaticVariable();
        scale = largeScale.get();
    }
    auto rowScale = [scale](std::int32_t i) -> double& { return scale[i - 1]; };

    // Implicit scaling: each row is weighed by the reciprocal of its largest magnitude.
    for (std::int32_t i = 1; i <= n; ++i) {
        double rowMaximum = 0.0;
        for (std::int32_t j = 1; j <= n; ++j) {
            const double magnitude = std::fabs(a(i, j));
            if (magnitude > rowMaximum) rowMaximum = magnitude;
        }
        // A zero row cannot be factorised: after the pause the division by
        // zero below is the arithmetic fault that ends the run.
        if (rowMaximum == 0.0 && onZeroRow) onZeroRow();
        rowScale(i) = 1.0 / rowMaximum;
    }

    for (std::int32_t j = 1; j <= n; ++j) {
        for (std::int32_t i = 1; i < j; ++i) {
            double sum = a(i, j);
            for (std::int32_t k = 1; k < i; ++k) sum = sum - a(i, k) * a(k, j);
            a(i, j) = sum;
        }

        // The >= lets a tie go to the later row; row j always qualifies
        // against the start value.
        double best = 0.0;
        std::int32_t pivotRow = j;
        for (std::int32_t i = j; i <= n; ++i) {
            double sum = a(i, j);
            for (std::int32_t k = 1; k < j; ++k) sum = sum - a(i, k) * a(k, j);
            a(i, j) = sum;
            const double candidate = rowScale(i) * std::fabs(sum);
            if (candidate >= best) {
                best = candidate;
                pivotRow = i;
            }
        }

        if (pivotRow != j) {
            for (std::int32_t k = 1; k <= n; ++k) {
                const double kept = a(pivotRow, k);
                a(pivotRow, k) = a(j, k);
                a(j, k) = kept;
            }
            parity = -parity;
            rowScale(pivotRow) = rowScale(j);
        }
        pivotIndex[j - 1] = pivotRow;

        if (a(j, j) == 0.0) a(j, j) = tinyPivot;
        if (j != n) {
            const double factor = 1.0 / a(j, j);
            for (std::int32_t i = j + 1; i <= n; ++i) a(i, j) = a(i, j) * factor;
        }
    }
}

void lusolv(const double* matrix, std::int32_t order, std::int32_t leadingDimension,
            const std::int32_t* pivotIndex, double* rightHandSide) {
    const std::int32_t n = order;
    const ColumnMajor<const double> a(matrix, leadingDimension);
    auto b = [rightHandSide](std::int32_t i) -> double& { return rightHandSide[i - 1]; };

    // Forward substitution, unscrambling the permutation on the way. Leading
    // zeros of the permuted right-hand side pass through without arithmetic.
    std::int32_t firstNonZero = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t p = pivotIndex[i - 1];
        double sum = b(p);
        b(p) = b(i);
        if (firstNonZero != 0) {
            for (std::int32_t j = firstNonZero; j < i; ++j) sum = sum - a(i, j) * b(j);
        } else if (sum != 0.0) {
            firstNonZero = i;
        }
        b(i) = sum;
    }

    for (std::int32_t i = n; i >= 1; --i) {
        double sum = b(i);
        for (std::int32_t j = i + 1; j <= n; ++j) sum = sum - a(i, j) * b(j);
        b(i) = sum / a(i, i);
    }
}

}  // namespace pelnar
