#pragma once

#include <array>
#include <cstdint>

namespace pelnar {

// 10^j for j = 0..largestTenPower, the one table of powers of ten that the
// conversions between binary and decimal use, in the type each computes in.
// A double holds every one of them exactly (10^22 = 2^22 5^22 and 5^22 <
// 2^53), and so does a 128-bit integer; a 64-bit integer those up to 10^19.
inline constexpr int largestTenPower = 22;

namespace ten_powers_detail {

template <typename T>
inline constexpr int largestIn = largestTenPower;
template <>
inline constexpr int largestIn<std::uint64_t> = 19;

}  // namespace ten_powers_detail

template <typename T>
inline constexpr auto tenPowers = [] {
    std::array<T, ten_powers_detail::largestIn<T> + 1> powers{};
    T p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

// Each product above was exact.
static_assert(tenPowers<double>[largestTenPower] == 1e22);
static_assert(tenPowers<std::uint64_t>[19] == 10'000'000'000'000'000'000ULL);

}  // namespace pelnar
