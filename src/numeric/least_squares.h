#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pelnar {

// The normal equations of the least-squares polynomial of `degree` through
// the table, n = degree + 1 unknowns: normalMatrix (n x n, by columns,
// leading dimension n) gets the sums of position powers, rightHandSide (n
// entries) the sums of position powers times values. Every sum is single
// precision, in table order.
void formNormalEquations(std::int32_t degree, std::span<const double> positions, std::span<const double> values,
                         double* normalMatrix, double* rightHandSide);

// The coefficients, constant term first, of the least-squares polynomial of
// `degree` through the table: the normal equations solved by ludcmp and
// lusolv. `onZeroRow` is called when the matrix has a row of zeros, after
// which the solve divides by zero (see ludcmp). Temporaries that cannot be
// obtained end the run with the automatic-variable report.
std::vector<double> fitLeastSquares(std::int32_t degree, std::span<const double> positions,
                                    std::span<const double> values, const std::function<void()>& onZeroRow);

}  // namespace pelnar
