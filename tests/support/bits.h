#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace pelnar::testing {

// Exact comparison of doubles by their bits, so that -0.0 and 0.0 differ.
inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

inline std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    bits.reserve(values.size());
    for (const double v : values) bits.push_back(bitsOf(v));
    return bits;
}

}  // namespace pelnar::testing
