#pragma once

#include <array>
#include <string>

namespace pelnar {

// A 10-character text as the input fits it: blanks fill the unused end.
using Text10 = std::array<char, 10>;
inline constexpr Text10 blankText10{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The text as it was given, without the blanks that fill it.
inline std::string trimmedText(const Text10& text) {
    std::string trimmed(text.begin(), text.end());
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    return trimmed;
}

}  // namespace pelnar
