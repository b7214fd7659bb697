#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace pelnar {

// Writes all bytes to a descriptor, nothing held back: 0 once all are
// written, or the error that stopped it (a write that takes no byte counts as
// a full device). Safe in a signal handler.
inline int writeFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// The same where nothing can be done about a failure: a failing descriptor
// drops the rest.
inline void writeAll(int fd, std::string_view bytes) { static_cast<void>(writeFully(fd, bytes)); }

// Text for a person on a descriptor (the summary, the account of --check):
// the first failure is kept and nothing more is written after it, so that
// the run can go on and report it at its end.
class CheckedText {
public:
    explicit CheckedText(int fd) : fd_(fd) {}
    void write(std::string_view bytes) {
        if (error_ == 0) error_ = writeFully(fd_, bytes);
    }
    // 0, or the first failure (EPIPE: the reader has gone).
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

}  // namespace pelnar
