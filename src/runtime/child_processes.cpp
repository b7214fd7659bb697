/*
 * Runs tasks in forked children, at most a set number at once, and collects what each child writes
 * before reaping it. Each child gets two close-on-exec pipes: one for its answer, and one shared
 * by its standard output and standard error. The parent polls every read end still open, appends
 * what arrives to that child's ChildEnd, and reaps a child only after both of its pipes have
 * reached end of file. Then the exit status or signal is added, and the result goes to the done
 * callback.
 */
#include "runtime/child_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "runtime/raw_output.h"

namespace pelnar {

namespace {

// A child at work: its task, and what it has written so far.
struct Running {
    std::size_t task = 0;
    pid_t pid = -1;
    // Read ends of the two pipes, or -1 once takeFrom has seen end of file or an error on them;
    // runInChildren treats a child with both at -1 as finished writing.
    int answerFd = -1;
    int consoleFd = -1;
    ChildEnd end;
};

// In the child: its standard streams set, then the task, then _exit.
[[noreturn]] void beChild(std::size_t task, int answerFd, int consoleFd, pid_t parent,
                          const std::function<void(std::size_t, int)>& work) {
    // Killed with its parent, even one killed outright; a parent gone
    // already before this was set is seen by the parent's pid.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The pid is taken before fork: if the parent died between fork and prctl, the child has been
    // reparented, getppid differs, and it quits at once.
    if (::getppid() != parent) ::_exit(1);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Standard output and standard error both go to the console pipe, so the parent receives them
    // interleaved as one text.
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(consoleFd, STDOUT_FILENO) < 0 ||
        ::dup2(consoleFd, STDERR_FILENO) < 0) {
        ::_exit(1);
    }
    // Any exception from work is caught here so it never unwinds through the forked copy of the
    // parent's stack; the child leaves only through _exit.
    try {
        work(task, answerFd);
    } catch (...) {
        writeAll(STDERR_FILENO, "pelnar: the case ended by an unexpected exception\n");
        ::_exit(1);
    }
    ::_exit(0);
}

ChildEnd failedToStart(const char* what, int error) {
    ChildEnd end;
    // For example, a fork that fails with EAGAIN gives "pelnar: cannot start a process for the
    // case: fork: Resource temporarily unavailable".
    end.console = std::string("pelnar: cannot start a process for the case: ") + what + ": " + std::strerror(error) + "\n";
    end.exitStatus = 1;
    return end;
}

// Starts the task's child; false, with `failure`, where no child could be had.
bool start(std::size_t task, const std::function<void(std::size_t, int)>& work, Running& running, ChildEnd& failure) {
    int answer[2];
    int console[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        failure = failedToStart("pipe", errno);
        return false;
    }
    if (::pipe2(console, O_CLOEXEC) != 0) {
        failure = failedToStart("pipe", errno);
        ::close(answer[0]);
        ::close(answer[1]);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(answer[0]);
        ::close(console[0]);
        beChild(task, answer[1], console[1], parent, work);
    }
    // errno is saved at once because the close calls below may change it. The parent must close
    // its copies of the write ends; otherwise its reads would never see end of file after the
    // child exits.
    const int forkError = errno;
    ::close(answer[1]);
    ::close(console[1]);
    if (pid < 0) {
        ::close(answer[0]);
        ::close(console[0]);
        failure = failedToStart("fork", forkError);
        return false;
    }
    running = Running{task, pid, answer[0], console[0], {}};
    return true;
}

// Reads what is there; closes the descriptor at its end.
void takeFrom(int& fd, std::string& into) {
    // One read takes at most 64 KiB; a pipe holding more is read again on the next poll round.
    std::array<char, 65536> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // An interrupted read leaves the descriptor open to be polled again. A read of 0 (end of file)
    // or any other error closes it and sets it to -1.
    if (got < 0 && errno == EINTR) return;
    if (got > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(got));
        return;
    }
    ::close(fd);
    fd = -1;
}

// Waits until some child has written or closed something, and takes it.
void takeOutput(std::vector<Running>& running) {
    // watched and targets stay parallel: targets[k] names the descriptor field and the string that
    // watched[k] belongs to, so takeFrom closes and marks the right child's field.
    std::vector<pollfd> watched;
    std::vector<std::pair<int*, std::string*>> targets;
    for (Running& child : running) {
        if (child.answerFd >= 0) {
            watched.push_back({child.answerFd, POLLIN, 0});
            targets.emplace_back(&child.answerFd, &child.end.answer);
        }
        if (child.consoleFd >= 0) {
            watched.push_back({child.consoleFd, POLLIN, 0});
            targets.emplace_back(&child.consoleFd, &child.end.console);
        }
    }
    if (watched.empty()) return;
    // The timeout is infinite, so this blocks until some pipe has data or closes.
    if (::poll(watched.data(), watched.size(), -1) < 0) return;  // EINTR: looked at again
    for (std::size_t k = 0; k < watched.size(); ++k) {
        // A pipe whose writer has closed reports POLLHUP; the read then returns 0 and the
        // descriptor is closed.
        if (watched[k].revents != 0) takeFrom(*targets[k].first, *targets[k].second);
    }
}

ChildEnd ended(Running& child) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only one of the two macros holds for a terminated child, so exactly one of exitStatus and
    // signal is set.
    if (WIFEXITED(status)) child.end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) child.end.signal = WTERMSIG(status);
    return std::move(child.end);
}

}  // namespace

void runInChildren(std::size_t count, int jobs, const std::function<void(std::size_t, int)>& work,
                   const std::function<void(std::size_t, ChildEnd)>& done) {
    std::vector<Running> running;
    std::size_t next = 0;
    // A jobs value below 1 counts as 1; jobs = 0 still runs the tasks one at a time.
    const auto most = static_cast<std::size_t>(jobs < 1 ? 1 : jobs);
    while (next < count || !running.empty()) {
        // Free slots are filled first. A task that cannot start is passed to done at once and
        // takes no slot.
        while (next < count && running.size() < most) {
            Running child;
            ChildEnd failure;
            const std::size_t task = next++;
            if (start(task, work, child, failure)) {
                running.push_back(std::move(child));
            } else {
                done(task, std::move(failure));
            }
        }
        takeOutput(running);
        for (auto child = running.begin(); child != running.end();) {
            // waitpid is called only when both pipes are closed, so the child's whole output is in
            // hand before done sees it.
            if (child->answerFd >= 0 || child->consoleFd >= 0) {
                ++child;
                continue;
            }
            const std::size_t task = child->task;
            ChildEnd end = ended(*child);
            child = running.erase(child);
            done(task, std::move(end));
        }
    }
}

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask gives the processors this process may run on, which can be fewer than
    // those online. The online count is the fallback, and 1 if that fails too.
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace pelnar
