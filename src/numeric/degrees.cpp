#include "numeric/degrees.h"

#include <cfenv>
#include <cmath>

#include "numeric/rounded_product.h"
#include "runtime/fault_trap.h"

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

}  // namespace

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

}  // namespace pelnar
