#include "io/number_text.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace pelnar {

namespace {

template <class Real>
std::string shortestOf(Real value) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return {text, written.ptr};
}

}  // namespace

std::string shortestText(double value) { return shortestOf(value); }

std::string shortestText(float value) { return shortestOf(value); }

std::string significantText(double value, int digits) {
    char text[400];
    // The decimal exponent of the value rounded to the digits, from its
    // exponent form; the fixed form then keeps the same digits.
    auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, digits - 1);
    *written.ptr = '\0';
    const std::string_view scientific(text, static_cast<std::size_t>(written.ptr - text));
    const int exponent = std::atoi(scientific.data() + scientific.find('e') + 1);
    if (exponent < -5 || exponent >= digits) return std::string(scientific);
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits - 1 - exponent);
    return {text, written.ptr};
}

}  // namespace pelnar
