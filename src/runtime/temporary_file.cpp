#include "runtime/temporary_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace pelnar {

namespace {

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t pathCapacity = 4096;

// The path as the signal handler reads it: complete before `registered` is set.
char registeredPath[pathCapacity];
volatile std::sig_atomic_t registered = 0;
struct sigaction earlierActions[std::size(cleanedSignals)];

void onEndingSignal(int signal) {
    removeTemporaryFile();
    // The signal's own ending: the default action, raised again once the
    // handler returns and unblocks it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void registerTemporaryFile(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= pathCapacity) return;
    std::memcpy(registeredPath, path, length + 1);
    registered = 1;
    for (std::size_t k = 0; k < std::size(cleanedSignals); ++k) {
        ::sigaction(cleanedSignals[k], nullptr, &earlierActions[k]);
        if (earlierActions[k].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(cleanedSignals[k], &action, nullptr);
    }
}

int createTemporaryFile(const char* path) {
    sigset_t held;
    sigset_t earlier;
    sigemptyset(&held);
    for (const int signal : cleanedSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &earlier);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int error = errno;
    if (fd >= 0) registerTemporaryFile(path);
    ::pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    errno = error;
    return fd;
}

void forgetTemporaryFile() {
    if (registered == 0) return;
    registered = 0;
    for (std::size_t k = 0; k < std::size(cleanedSignals); ++k) {
        ::sigaction(cleanedSignals[k], &earlierActions[k], nullptr);
    }
}

void removeTemporaryFile() {
    if (registered != 0) ::unlink(registeredPath);
    registered = 0;
}

}  // namespace pelnar
