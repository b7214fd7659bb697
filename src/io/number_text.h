#pragma once

#include <string>

namespace pelnar {

// The shortest text that reads back as the same value: a double's, or a
// single-precision value's in its own precision (0.01 stored in single
// precision reads "0.01"). Flag-free.
std::string shortestText(double value);
std::string shortestText(float value);

// The value rounded to `digits` significant digits, trailing zeros kept
// ("127069.300"), in fixed form from 1e-5 up to below 10^digits and in
// exponent form otherwise ("1.23456789e+12"). Flag-free.
std::string significantText(double value, int digits);

}  // namespace pelnar
