/*
 * Reads at most the first 64 KiB of a file and checks them, in order, for a UTF-32 or UTF-16
 * byte-order mark, any NUL byte, and CR line ends with no LF, returning the first match as a
 * message; a file that cannot be opened reads as empty and passes.
 */
#include "cli/input_encoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace pelnar {

namespace {

constexpr std::size_t lookedAt = 65536;

std::string start(const std::string& path) {
    std::string bytes(lookedAt, '\0');
    // O_NONBLOCK keeps the open from waiting on a FIFO; reading stops at end of file, on an error
    // or at 64 KiB, and an interrupted read is retried.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

constexpr std::string_view saveAsUtf8 = ": save it as UTF-8 (or plain ASCII) text";

}  // namespace

std::optional<std::string> unreadableText(const std::string& path) {
    const std::string bytes = start(path);
    const std::string_view text = bytes;
    // The UTF-32 marks are tested first because the little-endian UTF-32 mark begins with the
    // little-endian UTF-16 one.
    if (text.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || text.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
        return "is UTF-32 text" + std::string(saveAsUtf8);
    }
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return "is UTF-16 text" + std::string(saveAsUtf8);
    if (text.find('\0') != std::string_view::npos) {
        return "holds NUL bytes (UTF-16 or UTF-32 text without a byte-order mark, or no text at all)" +
               std::string(saveAsUtf8);
    }
    // A single LF anywhere in the bytes read is enough to pass.
    if (text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos) {
        return "ends its lines with CR alone: save it with LF (or CR LF) line ends";
    }
    return std::nullopt;
}

}  // namespace pelnar
