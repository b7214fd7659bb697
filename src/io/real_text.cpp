#include "io/real_text.h"

#include <cmath>
#include <cstring>

namespace pelnar {

namespace {

template <RealKind kind>
std::size_t renderRealOf(double value, char* out) {
    constexpr KindFormat format = formatOf(kind);
    constexpr int kept = format.significant;
    const double magnitude = std::fabs(value);
    const DecimalForm form = decimalFormOf<kind>(magnitude);
    std::uint64_t digits = form.digits;
    const int n = form.n;
    const bool fixed = form.fixed;
    // The digits kept, then zeros: digit positions beyond them print as 0.
    char buffer[40];
    char* const text = buffer + 8;  // groups of eight digits may start before it
    std::memset(text, '0', 32);
    for (int end = kept; end > 0; end -= 8) {
        writeEightDigits(static_cast<std::uint32_t>(digits % 100'000'000), text + end - 8);
        digits /= 100'000'000;
    }

    // Copies of a fixed size, shortened by where the pointer goes next: the
    // output has room for them.
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    if (fixed) {
        std::memcpy(p, text, 8);
        p += n;
        *p++ = '.';
        std::memcpy(p, text + n, 16);
        p += format.decimals;
    } else {
        *p++ = text[0];
        *p++ = '.';
        std::memcpy(p, text + 1, 16);
        p += format.decimals;
        const int exponent = magnitude == 0.0 ? 0 : n - 1;
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        const int shown = std::abs(exponent);
        if (format.exponentDigits == 3 || shown >= 100) *p++ = static_cast<char>('0' + shown / 100);
        *p++ = static_cast<char>('0' + shown / 10 % 10);
        *p++ = static_cast<char>('0' + shown % 10);
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t renderReal(double value, RealKind kind, char* out) {
    return kind == RealKind::Real32 ? renderRealOf<RealKind::Real32>(value, out)
                                    : renderRealOf<RealKind::Real64>(value, out);
}

std::string renderReal(double value, RealKind kind) {
    char text[renderedRealCapacity];
    return {text, renderReal(value, kind, text)};
}

}  // namespace pelnar
