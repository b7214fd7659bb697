#pragma once

#include <string>
#include <string_view>

namespace pelnar {

// Text from the input or from a file name as the console shows it: control
// characters (but the tab) and bytes that are no part of UTF-8 made visible
// as \xNN, the C1 controls as \u0080 to \u009F, so that no such text can
// move the cursor, set a title or colour the terminal.
std::string visibleText(std::string_view text);
// The same for lines of text: their line ends (LF) stay.
std::string visibleLines(std::string_view text);

}  // namespace pelnar
