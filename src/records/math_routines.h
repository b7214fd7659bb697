#pragma once

#include <cmath>

namespace pelnar {

// The elementary functions of the run. Each checks its argument before it
// runs, so that no NaN or infinity ever comes out of it: an argument outside
// the domain, a singularity or a result beyond the double range ends the run
// with its MATH report ("sqrt", "log", "log10" and "**" for the real power).
double mathLog(double x);
double mathLog10(double x);
// base ** exponent; a negative base is allowed with an integral exponent. The
// square (exponent 2.0) is the exact square rounded once.
double realPower(double base, double exponent);

[[noreturn]] void failSqrtDomain();

inline double mathSqrt(double x) {
    if (x < 0.0) failSqrtDomain();
    return std::sqrt(x);
}

}  // namespace pelnar
