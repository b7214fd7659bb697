#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelnar::testing {

// An in-memory file standing in for the console (or for standard input) in
// in-process tests.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view content = {}) : fd_(::memfd_create("pelnar-test", MFD_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("memfd_create");
        if (!content.empty() && ::write(fd_, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
            throw std::runtime_error("write");
        }
        ::lseek(fd_, 0, SEEK_SET);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }
    std::string text() const {
        std::string bytes;
        char buffer[4096];
        off_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer, sizeof buffer, offset);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
        return bytes;
    }

private:
    int fd_;
};

}  // namespace pelnar::testing
