#include "model/profile_fit.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>

#include "numeric/degrees.h"
#include "numeric/fitted_polynomial.h"
#include "numeric/least_squares.h"
#include "numeric/rounded_product.h"
#include "runtime/catalogue.h"
#include "runtime/split_loop.h"
#include "runtime/stop.h"

namespace pelnar {

namespace {

// The distance from |x| to the next larger double, a power of two formed
// from the bits: no library call, no flag.
double spacingAt(double x) {
    const auto field = static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7ffU);
    const int exponent = std::max(field, 1) - 1075;  // of the last bit of |x|
    const std::uint64_t bits = exponent >= -1022 ? static_cast<std::uint64_t>(exponent + 1023) << 52
                                                 : std::uint64_t{1} << (exponent + 1074);
    return std::bit_cast<double>(bits);
}

// The nodes 1..elementCount of a fitted polynomial, `fitted` being one of the
// forms withFittedPolynomial gives.
template <class Fitted>
void fitNodes(const Fitted& fitted, double step, double largestPosition, std::int32_t elementCount,
              std::span<double> nodeValues) {
    // The coordinate is accumulated node by node, never formed as i * step;
    // a part of the node loop starts from the coordinate of the node before it.
    const auto coordinateBefore = [&](std::int64_t node) {
        double tableCoordinate = 0.0;
        for (std::int64_t i = 1; i < node; ++i) tableCoordinate = step + tableCoordinate;
        return tableCoordinate;
    };
    // Nodes begin..end - 1 from the coordinate of the node before them, a
    // block at a time: the block's coordinates in order, then its values,
    // which a whole block forms as vectors. Returns the first node out of the
    // table, or end.
    const auto fitPart = [&](std::int64_t begin, std::int64_t end) {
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
            if (fitPart(begin, end) != end) stopWith(stops::outOfMedium);
        },
        [&](std::int64_t begin, std::int64_t end) { return fitPart(begin, end) == end; },
        [](std::int64_t, std::int64_t) {});
}

}  // namespace

double layoutStep(double layoutAngle, double elementLength) {
    return roundedProduct(cosDegrees(layoutAngle), elementLength);
}

double largestTablePosition(std::span<const double> positions) {
    double largest = std::numeric_limits<double>::lowest();
    for (const double position : positions) {
        if (position > largest) largest = position;
    }
    return largest;
}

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

ProfileFit fitProfile(const ProfileLayout& layout, std::int32_t degree, std::span<const double> positions,
                      std::span<const double> values, std::span<double> nodeValues,
                      const std::function<void()>& onSingularMatrix) {
    assert(layout.elementCount >= 0 && nodeValues.size() > static_cast<std::size_t>(layout.elementCount));
    ProfileFit fit;
    fit.pointCount = static_cast<std::int32_t>(positions.size());
    fit.coefficients = fitLeastSquares(degree, positions, values, onSingularMatrix);
    nodeValues[0] = fit.coefficients[0];
    if (layout.elementCount < 1) return fit;

    // The step along the table axis and the largest position are the same for
    // every node.
    fit.step = layoutStep(layout.layoutAngle, layout.elementLength);
    fit.largestPosition = largestTablePosition(positions);
    withFittedPolynomial(degree + 1, fit.coefficients.data(), [&](auto fitted) {
        fitNodes(fitted, fit.step, fit.largestPosition, layout.elementCount, nodeValues);
    });
    return fit;
}

}  // namespace pelnar
