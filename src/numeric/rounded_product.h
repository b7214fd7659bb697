#pragma once

namespace pelnar {

// The exact product of an extended-precision value (64-bit significand) and a
// double, rounded once to double, to nearest with ties to even. Going through
// a long double product first would round twice (to 64 bits, then to 53) and
// can land on a different double. A product beyond the double range
// overflows through a real double operation, so the run's overflow trap ends
// the run there.
double roundedProduct(long double extended, double factor);

}  // namespace pelnar
