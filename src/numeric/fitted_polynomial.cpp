/*
 * Runs a block of fitBlock coordinates through runOnWidestVectors by way of FittedBlock. Orders 1
 * to 6 take the unrolled fittedBlockOf and the others take fittedValue one coordinate at a time.
 * fittedValue itself is the general single-precision sum.
 */
#include "numeric/fitted_polynomial.h"

#include "runtime/vector_paths.h"

namespace pelnar {

namespace {

__attribute__((always_inline)) inline void fittedBlockFor(std::int32_t n, const double* x,
                                                         const double* fitCoefficients, double* values) {
    // n is known only at run time, so the choice is made inside each width's body. Any n outside 1
    // to 6, zero or negative included, takes the default.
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

// The block for each vector width.
struct FittedBlock {
    __attribute__((always_inline)) static void run(std::int32_t n, const double* x, const double* fitCoefficients,
                                                   double* values) {
        fittedBlockFor(n, x, fitCoefficients, values);
    }
};

}  // namespace

void fittedBlock(std::int32_t n, const double* x, const double* fitCoefficients, double* values) {
    runOnWidestVectors<FittedBlock>(n, x, fitCoefficients, values);
}

double fittedValue(double x, const double* fitCoefficients, std::int32_t n) {
    float sum = 0.0F;
    // Term j uses power j - 1, so coefficient 0 is the constant term, and the float sum is rounded
    // after every term. For example, x = 2 with coefficients {1, 2, 3} gives 1 + 4 + 12 = 17.0.
    // For n <= 0 the loop does not run and the result is 0.0.
    for (std::int32_t j = 1; j <= n; ++j) sum = addToReal32(sum, intPower(x, j - 1) * fitCoefficients[j - 1]);
    return static_cast<double>(sum);
}

}  // namespace pelnar
