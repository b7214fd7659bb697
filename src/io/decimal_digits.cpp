#include "io/decimal_digits.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace pelnar {

namespace {

using digits_detail::uint128;

using digits_detail::tenTo16;
using digits_detail::tenTo17;

// 5^k for the scale factors 10^k = 5^k * 2^k, k = 0..32; 5^32 * 2^53 < 2^128.
constexpr int largestFivePower = 32;

// base^0 .. base^largest.
template <unsigned base, int largest>
constexpr std::array<uint128, largest + 1> powersOf() {
    std::array<uint128, largest + 1> powers{};
    uint128 p = 1;
    for (int k = 0; k <= largest; ++k, p *= base) powers[static_cast<std::size_t>(k)] = p;
    return powers;
}

constexpr auto fivePowers = powersOf<5, largestFivePower>();

// q rounded by the discarded fraction r / divisor, ties to even.
std::uint64_t roundHalfEven(uint128 q, uint128 twiceRemainder, uint128 divisor) {
    if (twiceRemainder > divisor || (twiceRemainder == divisor && (q & 1U) != 0)) ++q;
    return static_cast<std::uint64_t>(q);
}

// m * 2^e * 10^k rounded to an integer, exactly, for the k the fast path
// takes; false when the operands leave 128 bits.
bool scaled(std::uint64_t m, int e, int k, std::uint64_t& result) {
    if (k >= 0) {
        if (k > largestFivePower) return false;
        const uint128 n = static_cast<uint128>(m) * fivePowers[static_cast<std::size_t>(k)];
        const int shift = k + e;  // 10^k = 5^k * 2^k
        if (shift >= 0) {
            if (shift >= 10) return false;  // only reached with a wrong k
            result = static_cast<std::uint64_t>(n << shift);
            return true;
        }
        if (shift <= -127) return false;
        const uint128 q = n >> -shift;
        const uint128 r = n - (q << -shift);
        result = roundHalfEven(q, r << 1, static_cast<uint128>(1) << -shift);
        return true;
    }
    if (-k > largestTenPower || e < 0 || e > 73) return false;
    const uint128 n = static_cast<uint128>(m) << e;
    const uint128 divisor = tenPowers<uint128>[static_cast<std::size_t>(-k)];  // below 2^74
    const uint128 q = n / divisor;
    result = roundHalfEven(q, (n - q * divisor) << 1, divisor);
    return true;
}

// The slow and general way, for magnitudes outside the fast path.
SeventeenDigits libraryDigits(double magnitude) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16).ptr;
    // text is D.DDDDDDDDDDDDDDDDe+XX
    std::uint64_t digits = static_cast<std::uint64_t>(text[0] - '0');
    for (int i = 2; i < 18; ++i) digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
    const char* exponent = text + 19;
    int e = 0;
    std::from_chars(exponent + (*exponent == '+' ? 1 : 0), end, e);
    return {digits, e};
}

}  // namespace

SeventeenDigits seventeenDigitsInGeneral(double magnitude) {
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int field = static_cast<int>(bits >> 52);
    if (field == 0) return libraryDigits(magnitude);  // subnormal
    // magnitude = m * 2^e with a 53-bit m, in [2^(e+52), 2^(e+53)).
    const std::uint64_t m = (bits & 0x000F'FFFF'FFFF'FFFFULL) | 0x0010'0000'0000'0000ULL;
    const int e = field - 1075;
    // About log10(2^(e+52)); the scaled value then shows which way the
    // decimal exponent lies, one step at a time.
    int exponent = ((e + 52) * 78913) >> 18;
    std::uint64_t d = 0;
    for (int step = 0;; ++step) {
        if (step == 4 || !scaled(m, e, 16 - exponent, d)) return libraryDigits(magnitude);
        if (d >= tenTo17) {
            ++exponent;  // also a value that rounds up to the next power of ten
        } else if (d < tenTo16) {
            --exponent;
        } else {
            return {d, exponent};
        }
    }
}

}  // namespace pelnar
