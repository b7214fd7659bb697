#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "runtime/node_array.h"

namespace pelnar::testing {

// Node arrays made up for a test: every node holding one value, or the
// values given.
inline NodeArray filledNodeArray(std::size_t count, double value) {
    NodeArray array(count);
    std::fill(array.data(), array.data() + count, value);
    return array;
}

inline NodeArray nodeArrayOf(std::initializer_list<double> values) {
    NodeArray array(values.size());
    std::copy(values.begin(), values.end(), array.data());
    return array;
}

}  // namespace pelnar::testing
