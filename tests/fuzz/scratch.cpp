/*
 * Makes one private directory per process and keeps it open by descriptor, so InScratchDirectory
 * can switch into it with fchdir and back to the directory that was current before.
 * createScratchDirectory must run before any InScratchDirectory is built; until then the
 * descriptor is -1 and entering aborts. writeFile and readFile use plain names, so they act on
 * whatever directory is current. Every failure that would leave the harness unsure of its files
 * ends in harnessFault.
 */
#include "scratch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace pelnar::fuzz {

namespace {

// Function-local statics hold the state that createScratchDirectory sets and the other functions
// read.
std::filesystem::path& scratchPath() {
    static std::filesystem::path path;
    return path;
}

int& scratchFd() {
    static int fd = -1;
    return fd;
}

// Errors go into `ignored`, so a failed removal at exit neither throws nor aborts.
void removeScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchPath(), ignored);
}

}  // namespace

void createScratchDirectory() {
    // mkdtemp fills in the six X's in place, so afterwards `pattern` holds the created path.
    std::string pattern = (std::filesystem::temp_directory_path() / "pelnar-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) harnessFault("no scratch directory");
    scratchPath() = pattern;
    scratchFd() = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scratchFd() < 0) harnessFault("no scratch directory");
    std::atexit(removeScratch);
}

// The current directory is opened before the switch, so the destructor can return to it even if a
// run changed directories meanwhile.
InScratchDirectory::InScratchDirectory() : earlier_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (earlier_ < 0 || scratchFd() < 0 || ::fchdir(scratchFd()) != 0) harnessFault("cannot enter the scratch directory");
}

InScratchDirectory::~InScratchDirectory() {
    if (::fchdir(earlier_) != 0) harnessFault("cannot leave the scratch directory");
    ::close(earlier_);
}

// The loop covers short writes, and a write that makes no progress aborts instead of spinning
// forever.
void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) harnessFault(std::string("cannot write ") + name);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) harnessFault(std::string("cannot write ") + name);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

// Only a failed open gives false; a read error ends the loop like end of file, keeping the bytes
// read so far.
bool readFile(const char* name, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// abort skips the atexit handler, so the scratch directory stays behind after a harness fault.
void harnessFault(const std::string& what) {
    std::fprintf(stderr, "harness invariant broken: %s\n", what.c_str());
    std::abort();
}

}  // namespace pelnar::fuzz
