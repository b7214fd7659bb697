#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/decimal_digits.h"
#include "io/ten_powers.h"

namespace pelnar {

enum class RealKind { Real32, Real64 };

// The room renderReal needs for its text (at most 25 characters) and for the
// fixed-size copies it makes.
inline constexpr std::size_t renderedRealCapacity = 48;

// The text of a number as the two number items write it.
std::size_t renderReal(double value, RealKind kind, char* out);
std::string renderReal(double value, RealKind kind);

struct KindFormat {
    int width;      // field width W
    int decimals;   // d
    int exponentDigits;  // e
    int significant;     // P
};

constexpr KindFormat formatOf(RealKind kind) {
    return kind == RealKind::Real32 ? KindFormat{15, 6, 2, 7} : KindFormat{24, 15, 3, 16};
}

// A number's decimal form: the digits kept, and the exponent n for which the
// value is 0.D1D2... x 10^n; zero is the digit 0 with n = 0.
struct DecimalForm {
    std::uint64_t digits = 0;
    int n = 0;
    bool fixed = false;  // written without an exponent
};

// The decimal form of one kind, its format known when compiled: the
// divisions by its powers of ten become multiplications.
template <RealKind kind>
inline DecimalForm decimalFormOf(double magnitude) {
    constexpr int kept = formatOf(kind).significant;
    DecimalForm form;
    if (magnitude == 0.0) return form;
    const SeventeenDigits decimal = seventeenDigits(magnitude);
    form.n = decimal.exponent + 1;
    // The form is chosen on n before the rounding.
    form.fixed = form.n >= 1 && form.n <= 7;
    // Round half up on the 17 decimal digits, not on the exact value.
    constexpr std::uint64_t cut = tenPowers<std::uint64_t>[17 - kept];
    form.digits = (decimal.digits + cut / 2) / cut;
    if (form.digits == tenPowers<std::uint64_t>[kept]) {  // carried out of the first digit
        form.digits = tenPowers<std::uint64_t>[kept - 1];
        ++form.n;
    }
    return form;
}

}  // namespace pelnar
