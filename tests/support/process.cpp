/*
 * Starts child processes for tests and collects what they write: pelnar or another program given
 * by path, a function run in a forked copy of the test, or work done as an unprivileged user.
 * startChild is the core: it forks, moves into a folder, connects the standard streams to pipes,
 * drops root if asked, and reads both output pipes until they close before reaping the child.
 * startProgram builds the argument and environment arrays and executes the program from a
 * descriptor opened beforehand. TempDir gives each run a fresh folder that is removed with its
 * contents when it is destroyed, and the runPelnar helpers write pelnarin.txt there and read
 * pelnarout.txt back.
 */
#include "support/process.h"

#include "app/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace pelnar::testing {

namespace {

// Sets the descriptor to -1 after closing it, so a second call does nothing.
void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Exit status and message of a child that could not drop its privileges.
constexpr int dropFailedStatus = 125;
// The parent treats a failed drop as such only when this exact message comes with
// dropFailedStatus.
constexpr std::string_view dropFailedMessage = "test child: cannot drop privileges\n";

// In a forked child: as root, become the unprivileged user; false if that fails.
bool dropPrivileges() {
    // A caller that is not root is left as it is, and this counts as success.
    if (::geteuid() != 0) return true;
    // Groups are dropped before the user, since once the uid is dropped they can no longer be
    // changed; the last check confirms the drop took effect.
    return ::setgroups(0, nullptr) == 0 && ::setgid(unprivilegedId) == 0 && ::setuid(unprivilegedId) == 0 &&
           ::geteuid() == unprivilegedId;
}

// Runs `child` in a forked process in `directory`, with standard input the
// given bytes through a pipe that then ends (or /dev/null without them), and
// collects its output, as root first dropping to the unprivileged user when
// asked. `child` never returns.
ProcessResult startChild(const std::filesystem::path& directory, const std::optional<std::string>& input,
                         bool unprivileged, const std::function<void()>& child) {
    int outPipe[2];
    int errPipe[2];
    int inPipe[2] = {-1, -1};
    // With O_CLOEXEC on every end, an executed program keeps only the ends copied onto 0, 1 and 2,
    // since dup2 clears that flag on the copy.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The input pipe is made only when there are bytes to send; otherwise both its ends stay -1.
    if (input && ::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // Exit status 127 marks a child that never reached its work.
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        // Without input, standard input is /dev/null, so the first read sees end of file.
        const int in = input ? inPipe[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // A child that runs on without a new program must not hold the
        // pipes' other ends open itself.
        for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) {
            // The -1 entries of an unused input pipe are skipped.
            if (fd >= 0) ::close(fd);
        }
        if (unprivileged && !dropPrivileges()) {
            // A short or failed write here is not acted on; the exit status alone still marks the
            // failure.
            const ssize_t ignored = ::write(STDERR_FILENO, dropFailedMessage.data(), dropFailedMessage.size());
            static_cast<void>(ignored);
            ::_exit(dropFailedStatus);
        }
        // child is expected not to return; if it does, as when exec fails, the process exits with
        // 127.
        child();
        ::_exit(127);
    }
    const pid_t child_ = pid;
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (input) {
        ::close(inPipe[0]);
        std::string_view bytes = *input;
        // Writes until every byte is sent or a write fails; the write end is then closed, so the
        // child sees end of file after the given bytes.
        while (!bytes.empty()) {
            const ssize_t written = ::write(inPipe[1], bytes.data(), bytes.size());
            if (written <= 0) break;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        ::close(inPipe[1]);
    }

    ProcessResult result;
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    // Reads whichever pipe is ready until both reach end of file, so neither pipe fills up and
    // blocks the child.
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        // Sixty seconds with no output, or a poll error, kills the child and stops reading; the
        // reap below then reports 137.
        if (::poll(polls, 2, 60000) <= 0) {
            ::kill(child_, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1; poll reports no events for negative descriptors, and this
            // check skips them as well.
            if (fds[i] < 0 || polls[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i], buffer, sizeof buffer);
            // End of file or a read error closes that pipe, which takes it out of the loop.
            if (got <= 0) {
                closeIfOpen(fds[i]);
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    closeIfOpen(fds[0]);
    closeIfOpen(fds[1]);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    // Same status rule as in the browser helper: the exit code, or 128 plus the signal number.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ProcessResult startProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                           const std::vector<std::string>& arguments, const std::optional<std::string>& input,
                           bool unprivileged, const std::vector<std::string>& environment) {
    // Opened while still privileged: the unprivileged child executes it by
    // its descriptor, whatever the modes of the directories above it.
    const int programFd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    // A program that cannot be opened is reported here, before any fork.
    if (programFd < 0) throw std::runtime_error("open " + program.string());
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env;
    // The child gets the test's whole environment, with the extra entries appended after it.
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The lambda runs only in the child; fexecve replaces the child on success, so a failed exec
    // falls through to the 127 exit in startChild.
    ProcessResult result = startChild(directory, input, unprivileged, [&] { ::fexecve(programFd, argp.data(), envp.data()); });
    ::close(programFd);
    return result;
}

}  // namespace

ProcessResult runProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, const std::optional<std::string>& input,
                         const std::vector<std::string>& environment) {
    return startProgram(program, directory, arguments, input, false, environment);
}

pid_t startSilent(const std::filesystem::path& program, const std::filesystem::path& directory,
                  const std::vector<std::string>& arguments) {
    // Unlike startProgram, argv[0] here is only the file name.
    std::vector<std::string> argv{program.filename().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        // All three standard streams go to /dev/null; the caller must later reap the returned pid,
        // for example with waitForEnd.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        ::execv(program.c_str(), argp.data());
        ::_exit(127);
    }
    return child;
}

int waitForEnd(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

ProcessResult runForked(void (*run)(RecordWriter& writer), const std::optional<std::string>& input) {
    TempDir dir;
    // runProcess's result becomes the exit status; _exit skips the forked copy's destructors, so
    // the child does not remove the parent's TempDir.
    return startChild(dir.path(), input, false, [run] { ::_exit(runProcess(run)); });
}

std::optional<ProcessResult> runProgramUnprivileged(const std::filesystem::path& program,
                                                    const std::filesystem::path& directory,
                                                    const std::vector<std::string>& arguments) {
    ProcessResult result = startProgram(program, directory, arguments, std::nullopt, true, {});
    // A drop failure needs both the status and the exact message, so a program that happens to
    // exit with 125 still has its result returned.
    if (result.status == dropFailedStatus && result.err == dropFailedMessage) return std::nullopt;
    return result;
}

std::optional<std::string> runUnprivileged(const std::function<std::string()>& work) {
    // Without root there is nothing to drop, so the work runs in this process.
    if (::geteuid() != 0) return work();
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::close(channel[0]);
        if (!dropPrivileges()) ::_exit(dropFailedStatus);
        const std::string text = work();
        std::string_view bytes = text;
        while (!bytes.empty()) {
            const ssize_t written = ::write(channel[1], bytes.data(), bytes.size());
            // A failed write exits with 1, which the parent turns into an exception.
            if (written <= 0) ::_exit(1);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        // No exit handlers: the child must not end the test program's work.
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) throw std::runtime_error("unprivileged work ended by a signal");
    if (WEXITSTATUS(status) == dropFailedStatus) return std::nullopt;
    // Any status other than 0 or the drop status is thrown; a drop failure returns nothing.
    if (WEXITSTATUS(status) != 0) throw std::runtime_error("unprivileged work failed");
    return text;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A missing file reads as empty, because the stream then yields no characters.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string golden(const std::string& name) { return readFile(sourcePath("tests/app/fixtures/golden/" + name)); }

// PELNAR_EXE and PELNAR_SOURCE_DIR must be defined as macros when this file is compiled.
std::filesystem::path pelnarExecutable() { return PELNAR_EXE; }
std::filesystem::path sourcePath(const std::filesystem::path& relative) {
    return std::filesystem::path(PELNAR_SOURCE_DIR) / relative;
}

TempDir::TempDir() {
    // mkdtemp replaces the six Xs with a unique suffix and creates the folder with owner-only
    // rights.
    std::string pattern = (std::filesystem::temp_directory_path() / "pelnar-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner rights are restored first, so a test that removed them from the folder does not stop
    // remove_all; errors are ignored so the destructor cannot throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    // An existing file is truncated; a failure to open or write is not reported.
    std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::vector<std::string> TempDir::names() const { return namesIn(path_); }

std::vector<std::string> TempDir::namesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    // Sorted, so the list does not depend on directory order.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

PelnarRun runPelnarIn(const TempDir& dir, const std::string& input, const std::optional<std::string>& stdinBytes) {
    dir.write("pelnarin.txt", input);
    PelnarRun run;
    run.result = runProgram(pelnarExecutable(), dir.path(), {}, stdinBytes);
    // results is filled only when the run left a pelnarout.txt; otherwise it keeps its default.
    if (dir.exists("pelnarout.txt")) run.results = dir.read("pelnarout.txt");
    return run;
}

}  // namespace

PelnarRun runPelnarOn(const std::string& input, const std::optional<std::string>& stdinBytes) {
    TempDir dir;
    return runPelnarIn(dir, input, stdinBytes);
}

PelnarRun runPelnarOverEarlierResults(const std::string& input, const std::optional<std::string>& stdinBytes) {
    TempDir dir;
    // The folder already holds earlierResults as pelnarout.txt, so a test can see what the run
    // does to an existing results file.
    dir.write("pelnarout.txt", earlierResults);
    return runPelnarIn(dir, input, stdinBytes);
}

}  // namespace pelnar::testing
