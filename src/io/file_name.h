#pragma once

#include <string_view>

namespace pelnar {

// A file name as the reader and the writer use it, to open the file and in
// their reports: without its leading and trailing blanks.
inline std::string_view trimFileName(std::string_view name) {
    const auto first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

}  // namespace pelnar
