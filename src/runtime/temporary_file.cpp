#include "runtime/temporary_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>

namespace pelnar {

namespace {

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t pathCapacity = 4096;
constexpr int slotCount = 8;

// Each path as the signal handler reads it: complete before its slot is
// marked used.
char registeredPaths[slotCount][pathCapacity];
volatile std::sig_atomic_t slotUsed[slotCount] = {};
int usedSlots = 0;
struct sigaction earlierActions[std::size(cleanedSignals)];

void onEndingSignal(int signal) {
    removeTemporaryFiles();
    // The signal's own ending: the default action, raised again once the
    // handler returns and unblocks it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    for (std::size_t k = 0; k < std::size(cleanedSignals); ++k) {
        ::sigaction(cleanedSignals[k], nullptr, &earlierActions[k]);
        if (earlierActions[k].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(cleanedSignals[k], &action, nullptr);
    }
}

void restoreHandlers() {
    for (std::size_t k = 0; k < std::size(cleanedSignals); ++k) {
        ::sigaction(cleanedSignals[k], &earlierActions[k], nullptr);
    }
}

// A free slot holding `path`, or -1 when none is free or the path too long.
int registerPath(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= pathCapacity) return -1;
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slotUsed[slot] != 0) continue;
        std::memcpy(registeredPaths[slot], path, length + 1);
        slotUsed[slot] = 1;
        if (usedSlots++ == 0) installHandlers();
        return slot;
    }
    return -1;
}

}  // namespace

int createTemporaryFile(const char* path, int& slot) {
    sigset_t held;
    sigset_t earlier;
    sigemptyset(&held);
    for (const int signal : cleanedSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &earlier);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int error = errno;
    slot = fd >= 0 ? registerPath(path) : -1;
    ::pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    errno = error;
    return fd;
}

void forgetTemporaryFile(int slot) {
    if (slot < 0 || slot >= slotCount || slotUsed[slot] == 0) return;
    slotUsed[slot] = 0;
    if (--usedSlots == 0) restoreHandlers();
}

void removeTemporaryFiles() {
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slotUsed[slot] != 0) ::unlink(registeredPaths[slot]);
        slotUsed[slot] = 0;
    }
}

}  // namespace pelnar

namespace pelnar {

bool PendingFile::create(const std::string& target) {
    abandon();
    constexpr unsigned attempts = 100;
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        const std::string name = target + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd_ = createTemporaryFile(name.c_str(), slot_);
        if (fd_ >= 0) {
            target_ = target;
            name_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool PendingFile::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
}

bool PendingFile::commit() {
    if (!pending()) return true;
    if (::rename(name_.c_str(), target_.c_str()) != 0) return false;
    forgetTemporaryFile(slot_);
    name_.clear();
    return true;
}

void PendingFile::abandon() {
    close();
    if (!pending()) return;
    ::unlink(name_.c_str());
    forgetTemporaryFile(slot_);
    name_.clear();
}

}  // namespace pelnar
