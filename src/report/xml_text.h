#pragma once

#include <string>
#include <string_view>

namespace pelnar::report {

// User text made safe for any XML or HTML text or attribute: valid UTF-8 kept,
// every invalid byte turned into U+FFFD, control characters other than tab
// (C0, DEL, C1) and the non-characters U+FFFE and U+FFFF dropped.
std::string cleanText(std::string_view text);

// Appends the cleaned text with &, <, >, " and ' escaped.
void appendEscaped(std::string& out, std::string_view text);

// A short name typed by the user (blank-padded fields): cleaned, blanks and
// tabs trimmed at both ends, and `fallback` when nothing is left.
std::string cleanName(std::string_view name, std::string_view fallback);

}  // namespace pelnar::report
