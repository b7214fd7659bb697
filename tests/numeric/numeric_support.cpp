/*
 * Test helpers that stand pipes in for the console and standard input, run a function in a forked
 * child while capturing its output and exit status, and compare doubles by their bits.
 * PipedConsole writes all of its input and closes that pipe's write end before it builds the
 * RecordWriter, so reads of that input reach end-of-file after it. runForked sets up all three
 * pipes before forking and reads the child's output before it waits on the child.
 */
#include "numeric/numeric_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <stdexcept>

#include "app/process.h"

namespace pelnar::testing {

namespace {

void makePipe(int (&fds)[2]) {
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
}

// Loops because write may take only part of the bytes; EINTR is retried, and a zero or failed
// write throws.
void writeAllTo(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("write failed");
        done += static_cast<std::size_t>(n);
    }
}

// Reads until end-of-file, so it blocks until every write end of the pipe is closed.
std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

PipedConsole::PipedConsole(const std::string& input) {
    makePipe(console_);
    makePipe(input_);
    ::fcntl(console_[0], F_SETFL, O_NONBLOCK);
    writeAllTo(input_[1], input);
    ::close(input_[1]);
    // Marked -1 so the destructor skips this descriptor.
    input_[1] = -1;
    writer_ = new RecordWriter(console_[1], input_[0]);
}

PipedConsole::~PipedConsole() {
    delete writer_;
    for (int fd : {console_[0], console_[1], input_[0], input_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

// Bytes build up in seen_, so each call returns everything written so far, not just the new bytes.
std::string PipedConsole::consoleBytes() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(console_[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        seen_.append(buffer, static_cast<std::size_t>(n));
    }
    return seen_;
}

ForkedRun runForked(void (*run)(RecordWriter& writer), const std::string& input) {
    int in[2], out[2], err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    writeAllTo(in[1], input);  // small enough for the pipe buffer
    ::close(in[1]);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // The child closes its copies so that the parent's reads reach end-of-file when the child
        // exits.
        for (int fd : {in[0], out[0], out[1], err[0], err[1]}) ::close(fd);
        ::_exit(runProcess(run));
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ForkedRun result;
    result.out = readToEnd(out[0]);  // the outputs here are far below a pipe buffer
    result.err = readToEnd(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports 128 plus the signal number, so signal 6 gives 134.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Comparing bit patterns keeps -0.0 apart from 0.0.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    bits.reserve(values.size());
    for (double v : values) bits.push_back(bitsOf(v));
    return bits;
}

}  // namespace pelnar::testing
