#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "io/ten_powers.h"

namespace pelnar {

// A positive finite double as 17 significant decimal digits, correctly
// rounded (ties to even): the value is about digits x 10^(exponent - 16),
// with 10^16 <= digits < 10^17.
struct SeventeenDigits {
    std::uint64_t digits;
    int exponent;
};

namespace digits_detail {

__extension__ typedef unsigned __int128 uint128;

inline constexpr std::uint64_t tenTo16 = tenPowers<std::uint64_t>[16];
inline constexpr std::uint64_t tenTo17 = tenPowers<std::uint64_t>[17];

// 5^k below 2^64, k = 0..27.
inline constexpr int largestNarrowFivePower = 27;
inline constexpr auto narrowFivePowers = [] {
    std::array<std::uint64_t, largestNarrowFivePower + 1> powers{};
    std::uint64_t p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 5;
    }
    return powers;
}();

}  // namespace digits_detail

// Every positive finite magnitude, one step at a time where needed.
SeventeenDigits seventeenDigitsInGeneral(double magnitude);

inline SeventeenDigits seventeenDigits(double magnitude) {
    using namespace digits_detail;
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    // magnitude = m * 2^e with a 53-bit m, in [2^(e+52), 2^(e+53)), so its
    // decimal exponent is about log10(2^(e+52)) or one more.
    const int e = static_cast<int>(bits >> 52) - 1075;
    int exponent = ((e + 52) * 78913) >> 18;
    // Most magnitudes from 0.1 up take one step: the next power of ten, an
    // exact double there, tells the decimal exponent, and the scale and the
    // shift fit words. Subnormals (whose e is too low) and the rest take the
    // general way.
    if (exponent >= -1 && exponent < largestTenPower) {
        exponent += magnitude >= tenPowers<double>[static_cast<std::size_t>(exponent + 1)] ? 1 : 0;
        const int k = 16 - exponent;
        const int shift = -(k + e);
        if (k >= 0 && k <= largestNarrowFivePower && shift > 0 && shift < 64) {
            const std::uint64_t m = (bits & 0x000F'FFFF'FFFF'FFFFULL) | 0x0010'0000'0000'0000ULL;
            const uint128 n = static_cast<uint128>(m) * narrowFivePowers[static_cast<std::size_t>(k)];
            const auto high = static_cast<std::uint64_t>(n >> 64);
            const auto low = static_cast<std::uint64_t>(n);
            const std::uint64_t q = (high << (64 - shift)) | (low >> shift);
            // The bits shifted out, at the top of a word, decide the rounding:
            // up above one half, to even at one half. No branch: which way a
            // number rounds is as good as random.
            const std::uint64_t rest = low << (64 - shift);
            constexpr std::uint64_t half = std::uint64_t{1} << 63;
            const std::uint64_t d = q + (static_cast<std::uint64_t>(rest > half) |
                                         (static_cast<std::uint64_t>(rest == half) & q & 1U));
            if (d >= tenTo16 && d < tenTo17) return {d, exponent};
        }
    }
    return seventeenDigitsInGeneral(magnitude);
}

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
