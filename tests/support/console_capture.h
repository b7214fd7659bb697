#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "records/record_writer.h"
#include "records/run_end.h"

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

// A record writer whose console is an in-memory file, for checking the exact
// console bytes of a fatal stop in process.
class StopCapture {
public:
    StopCapture() : writer_(console_.fd(), console_.fd()) {}

    RecordWriter& writer() { return writer_; }

    // Runs `work`, which must end with a fatal stop, then ends the process's
    // console as main would; returns every console byte.
    template <class Work>
    std::string stopOf(Work&& work) {
        bool stopped = false;
        try {
            work();
        } catch (const RunEnd& end) {
            stopped = true;
            EXPECT_EQ(end.exitStatus, 0);
            EXPECT_EQ(end.report, "");
        }
        EXPECT_TRUE(stopped) << "the run did not stop";
        writer_.endOfProcess();
        return text();
    }

    std::string text() const { return console_.text(); }

private:
    MemoryFile console_;
    RecordWriter writer_;
};

// The console of a fatal stop whose message fits on one line.
inline std::string stopConsole(const std::string& message) {
    return message + "\r\nStop - Program terminated.\r\n\r\n";
}

}  // namespace pelnar::testing
