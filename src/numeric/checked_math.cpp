#include "numeric/checked_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "runtime/fault_trap.h"
#include "runtime/reports.h"

namespace pelnar {

namespace {

// Binary exponent of a finite non-zero x, from its bits: no library call, no flags.
int binaryExponent(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int field = static_cast<int>((bits >> 52) & 0x7ffU);
    return field == 0 ? -1074 : field - 1023;
}

}  // namespace

void failSqrtDomain() { failMath(reports::sqrtDomain); }

double mathLog(double x) {
    if (x < 0.0) failMath(reports::logDomain);
    if (x == 0.0) failMath(reports::logSingularity);
    return std::log(x);
}

double mathLog10(double x) {
    if (x < 0.0) failMath(reports::log10Domain);
    if (x == 0.0) failMath(reports::log10Singularity);
    return std::log10(x);
}

double checkedRealPower(double base, double exponent) {
    if (base < 0.0 && std::trunc(exponent) != exponent) failMath(reports::powerDomain);
    if (base == 0.0) {
        if (exponent < 0.0) failMath(reports::powerSingularity);
        return exponent == 0.0 ? 1.0 : std::pow(base, exponent);
    }
    // A square below 2^1022 cannot overflow.
    if (exponent == 2.0 && std::fabs(base) < 0x1p511) return base * base;
    // |result| < 2^(|exponent| * (|e| + 1)) with e the binary exponent of the
    // base; below 2^1000 the power cannot overflow and runs under the traps.
    // An exponent within [-1, 1] on a normal base is the common, quick case.
    const int e = binaryExponent(base);
    if ((std::fabs(exponent) <= 1.0 && e > -1023) || std::fabs(exponent) < 1000.0 / (std::abs(e) + 1.0)) {
        return std::pow(base, exponent);
    }
    // The power may overflow: run it with the traps held and look at the result.
    double result = 0.0;
    const bool raised = withTrapsHeld([&] { result = exponent == 2.0 ? base * base : std::pow(base, exponent); });
    if (raised || std::isinf(result)) failMath(reports::powerOverflow);
    return result;
}

}  // namespace pelnar
