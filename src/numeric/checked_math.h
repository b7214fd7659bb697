#pragma once

#include <cmath>

namespace pelnar {

// The elementary functions of the run. Each checks its argument before it
// runs, so that no NaN or infinity ever comes out of it: an argument outside
// the domain, a singularity or a result beyond the double range ends the run
// with its MATH report ("sqrt", "log", "log10" and "**" for the real power).
double mathLog(double x);
double mathLog10(double x);
// base ** exponent with every check made.
double checkedRealPower(double base, double exponent);

// base ** exponent; a negative base is allowed with an integral exponent. The
// square (exponent 2.0) is the exact square rounded once.
inline double realPower(double base, double exponent) {
    // The cases of the node loops need no check: a positive normal base (or
    // infinity) to an exponent within [-1, 1] can neither fail nor overflow,
    // nor can the square of a base below 2^511.
    if (base >= 0x1p-1022 && std::fabs(exponent) <= 1.0) return std::pow(base, exponent);
    if (exponent == 2.0 && std::fabs(base) < 0x1p511) return base * base;
    return checkedRealPower(base, exponent);
}

[[noreturn]] void failSqrtDomain();

inline double mathSqrt(double x) {
    if (x < 0.0) failSqrtDomain();
    return std::sqrt(x);
}

}  // namespace pelnar
