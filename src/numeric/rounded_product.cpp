#include "numeric/rounded_product.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pelnar {

namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended precision expected");
static_assert(std::numeric_limits<double>::digits == 53);

// Wide enough for the exact product of a 64-bit and a 53-bit significand.
__extension__ typedef unsigned __int128 Wide;

// A finite value as significand * 2^exponent.
struct Decomposed {
    bool negative;
    std::uint64_t significand;
    int exponent;
};

// The x87 extended format: 64-bit significand with its leading bit explicit,
// then 15 bits of exponent (bias 16383) and the sign.
Decomposed decompose(long double x) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof x);
    std::uint64_t significand = 0;
    std::uint16_t signAndExponent = 0;
    std::memcpy(&significand, bytes, sizeof significand);
    std::memcpy(&signAndExponent, bytes + sizeof significand, sizeof signAndExponent);
    const int field = signAndExponent & 0x7fff;
    return {(signAndExponent & 0x8000U) != 0, significand, (field == 0 ? 1 : field) - 16383 - 63};
}

Decomposed decompose(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int field = static_cast<int>((bits >> 52) & 0x7ffU);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t significand = field == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    return {(bits >> 63) != 0, significand, (field == 0 ? 1 : field) - 1023 - 52};
}

int bitLength(Wide v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    const auto low = static_cast<std::uint64_t>(v);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(low);
}

// 2^k for -1074 <= k <= 1023, from its bits.
double powerOfTwo(int k) {
    if (k >= -1022) return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
    return std::bit_cast<double>(std::uint64_t{1} << (k + 1074));
}

}  // namespace

double roundedProduct(long double extended, double factor) {
    if (!std::isfinite(extended) || !std::isfinite(factor)) {
        return static_cast<double>(extended * static_cast<long double>(factor));
    }
    const bool negative = std::signbit(extended) != std::signbit(factor);
    const Decomposed x = decompose(extended);
    const Decomposed y = decompose(factor);
    const Wide product = static_cast<Wide>(x.significand) * y.significand;
    if (product == 0) return negative ? -0.0 : 0.0;

    // Keep 53 significant bits, fewer where the result lies below the normal
    // range, whose last bit is 2^-1074.
    int exponent = x.exponent + y.exponent;
    const int shift = std::max(bitLength(product) - 53, -1074 - exponent);
    Wide kept = product;
    if (shift >= 128) {
        kept = 0;  // the product (below 2^117) lies under half of the last bit
    } else if (shift > 0) {
        const Wide one = 1;
        kept = product >> shift;
        const Wide rest = product & ((one << shift) - 1);
        const Wide half = one << (shift - 1);
        if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    }
    if (shift > 0) exponent += shift;
    if (kept == 0) return negative ? -0.0 : 0.0;

    if (exponent + bitLength(kept) - 1 > 1023) {
        // Beyond the double range: overflow by a real operation.
        const double largest = std::numeric_limits<double>::max();
        return (negative ? -largest : largest) * 2.0;
    }
    // kept <= 2^53 and exponent >= -1074: both factors and their product are exact.
    const double magnitude = static_cast<double>(static_cast<std::uint64_t>(kept)) * powerOfTwo(exponent);
    return negative ? -magnitude : magnitude;
}

}  // namespace pelnar
