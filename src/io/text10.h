#pragma once

#include <array>

namespace pelnar {

// A 10-character text as the input fits it: blanks fill the unused end.
using Text10 = std::array<char, 10>;
inline constexpr Text10 blankText10{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

}  // namespace pelnar
