#pragma once

#include <cstdint>

namespace pelnar {

// A positive finite double as 17 significant decimal digits, correctly
// rounded (ties to even): the value is about digits x 10^(exponent - 16),
// with 10^16 <= digits < 10^17.
struct SeventeenDigits {
    std::uint64_t digits;
    int exponent;
};
SeventeenDigits seventeenDigits(double magnitude);

// The eight decimal digits of a value below 10^8, leading zeros included.
void writeEightDigits(std::uint32_t value, char* out);

}  // namespace pelnar
