#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/real_text.h"
#include "runtime/vector_intrinsics.h"

// A Real64 text placed at the end of its field, as the pair records write it
// one number at a time and from the 512-bit lanes' forms alike.
namespace pelnar {

namespace field_detail {

inline constexpr std::uint64_t asciiZeros = 0x3030'3030'3030'3030ULL;

inline void storeWord(char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// The first eight digits with the point after the first n (1 <= n <= 7): the
// digits after it move one place on. The masks of each n are formed once.
struct PointMasks {
    std::uint64_t before;  // the bytes before the point
    std::uint64_t point;   // the point itself
    std::uint64_t after;   // the bytes after it
};
inline constexpr auto pointMasks = [] {
    std::array<PointMasks, 8> masks{};
    for (int n = 1; n < 8; ++n) {
        const int point = 8 * n;
        const std::uint64_t before = (std::uint64_t{1} << point) - 1;
        const std::uint64_t at = std::uint64_t{0xFF} << point;
        masks[static_cast<std::size_t>(n)] = {before, std::uint64_t{'.'} << point, ~(before | at)};
    }
    return masks;
}();

inline std::uint64_t pointWord(std::uint64_t firstDigits, int n) {
    const PointMasks& masks = pointMasks[static_cast<std::size_t>(n)];
    return (firstDigits & masks.before) | masks.point | ((firstDigits << 8) & masks.after);
}

}  // namespace field_detail

// A Real64 text right-aligned to end at fieldEnd, written by stores alone,
// from its decimal form, its sign and the form's sixteen digit characters:
// the same characters renderReal gives, without reading any back. Built into
// each caller, whose node records spend most of their time here.
inline __attribute__((always_inline)) void placeReal64Before(const DecimalForm& form, bool negative, __m128i all,
                                                             char* fieldEnd) {
    using namespace field_detail;
    // No magnitude below 10^7 rounds up to it at 16 digits: the largest
    // double below it is 9999999.999999998.
    assert(!form.fixed || form.n <= 7);
    // Fixed: n digits, the point, 15 decimals. Exponent form: a digit, the
    // point, 15 decimals, E, the sign and three exponent digits.
    const int length = (form.fixed ? form.n + 16 : 22) + (negative ? 1 : 0);
    char* const start = fieldEnd - length;
    if (negative) *start = '-';
    char* const digits = start + (negative ? 1 : 0);
    // Digit k goes one place after where it stands without the point; the
    // word with the point puts the first ones back.
    if (form.fixed) storeWord(fieldEnd - 8, asciiZeros);  // the decimals beyond the 16 digits
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 1), all);
    storeWord(digits, pointWord(static_cast<std::uint64_t>(_mm_cvtsi128_si64(all)), form.fixed ? form.n : 1));
    if (form.fixed) return;
    const int exponent = form.digits == 0 ? 0 : form.n - 1;
    const int shown = std::abs(exponent);
    digits[17] = 'E';
    digits[18] = exponent < 0 ? '-' : '+';
    digits[19] = static_cast<char>('0' + shown / 100);
    digits[20] = static_cast<char>('0' + shown / 10 % 10);
    digits[21] = static_cast<char>('0' + shown % 10);
}

// A Real64 text right-aligned to end at fieldEnd, the number converted alone.
void writeReal64Before(double value, char* fieldEnd);

}  // namespace pelnar
