#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelnar::testing {

// An in-memory file standing in for the console or for standard input in
// in-process runs.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view content = {}) : fd_(::memfd_create("pelnar-test", MFD_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("memfd_create");
        reset(content);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }

    // Empties the file, or fills it with the content, and rewinds it.
    void reset(std::string_view content = {}) {
        if (::ftruncate(fd_, 0) != 0) throw std::runtime_error("ftruncate");
        if (!content.empty() && ::pwrite(fd_, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
            throw std::runtime_error("pwrite");
        }
        ::lseek(fd_, 0, SEEK_SET);
    }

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
