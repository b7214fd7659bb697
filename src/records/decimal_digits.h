#pragma once

#include <cstdint>
#include <cstring>

namespace pelnar {

// A positive finite double as 17 significant decimal digits, correctly
// rounded (ties to even): the value is about digits x 10^(exponent - 16),
// with 10^16 <= digits < 10^17.
struct SeventeenDigits {
    std::uint64_t digits;
    int exponent;
};
SeventeenDigits seventeenDigits(double magnitude);

inline constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight decimal digits of a value below 10^8, leading zeros included,
// in two independent halves.
inline void writeEightDigits(std::uint32_t value, char* out) {
    const std::uint32_t high = value / 10000;
    const std::uint32_t low = value % 10000;
    std::memcpy(out, digitPairs + 2 * (high / 100), 2);
    std::memcpy(out + 2, digitPairs + 2 * (high % 100), 2);
    std::memcpy(out + 4, digitPairs + 2 * (low / 100), 2);
    std::memcpy(out + 6, digitPairs + 2 * (low % 100), 2);
}

}  // namespace pelnar
