#pragma once

#include <cstdint>

#include <functional>

namespace pelnar {

// The single-precision 1e-20 widened: the pivot that stands in for an exact
// zero after elimination (bit pattern 0x3BC79CA100000000).
inline constexpr double tinyPivot = static_cast<double>(1.0e-20F);

// Factorises the leading order x order block of `matrix` in place into the LU
// factors of a row-permuted copy, by Crout elimination column by column with
// partial pivoting on implicitly row-scaled magnitudes.
//
// The matrix is stored by columns: a(i, j), counted from 1, is element
// (i - 1) + (j - 1) * leadingDimension. Afterwards the entries below the
// diagonal hold the multipliers (unit diagonal not stored), the rest holds U.
// pivotIndex[j - 1] receives the 1-based row exchanged with row j at column
// step j; parity is +1.0 after an even, -1.0 after an odd number of exchanges.
//
// A row of zeros calls `onZeroRow` (the run shows its pause there) and then
// divides by that zero row maximum, which under the run's traps ends the run
// with the divide-by-zero report. A pivot that comes out exactly zero is
// replaced by tinyPivot without a message.
void ludcmp(double* matrix, std::int32_t order, std::int32_t leadingDimension, std::int32_t* pivotIndex,
            double& parity, const std::function<void()>& onZeroRow = {});

// Solves A c = b with the factors and pivotIndex exactly as ludcmp left them;
// rightHandSide holds b (order entries) on entry and c on return.
void lusolv(const double* matrix, std::int32_t order, std::int32_t leadingDimension,
            const std::int32_t* pivotIndex, double* rightHandSide);

}  // namespace pelnar
