#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace pelnar {

// Writes all bytes to a descriptor at once, nothing held back. Safe in a
// signal handler; a failing descriptor drops the rest.
inline void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace pelnar
