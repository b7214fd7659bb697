#pragma once

#include <optional>
#include <string>

namespace pelnar {

// Whether the file is text pelnar cannot read as records: UTF-16 or UTF-32
// (by a byte-order mark, or NUL bytes at the start), or lines ended by CR
// alone. Gives what it is and how to save it instead, as one line after
// "pelnar: <shown> ", or nothing for a file that can be read (or not opened
// here: the run reports that). Looks at the first 64 KiB only.
std::optional<std::string> unreadableText(const std::string& path);

}  // namespace pelnar
