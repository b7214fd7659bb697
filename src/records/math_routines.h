#pragma once

namespace pelnar {

// The elementary functions of the run. Each checks its argument before it
// runs, so that no NaN or infinity ever comes out of it: an argument outside
// the domain, a singularity or a result beyond the double range ends the run
// with its MATH report ("sqrt", "log", "log10" and "**" for the real power).
double mathSqrt(double x);
double mathLog(double x);
double mathLog10(double x);
// base ** exponent; a negative base is allowed with an integral exponent.
double realPower(double base, double exponent);

}  // namespace pelnar
