#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace pelnar {

// How a child process ended, and what it wrote: on its answer descriptor,
// and on its standard output and standard error together.
struct ChildEnd {
    std::string answer;
    std::string console;
    int exitStatus = 0;  // when it exited
    int signal = 0;      // when a signal ended it
};

// Runs work(k) for k = 0 .. count - 1, each in a child process of its own
// forked from this one, at most `jobs` at a time: a fault that ends a child
// (the arithmetic-fault trap, a crash) ends that task alone. A child writes
// its answer to the descriptor it is given and ends with _exit, so nothing
// of this process's is flushed or run twice; its standard input is
// /dev/null, and it is killed if this process ends first. `done` is called
// here for each task as it ends, in the order they end.
//
// Fork from a process that has no thread besides the calling one. A task
// that cannot be started (no process or pipe to be had) ends with exit
// status 1 and the reason in its console text.
void runInChildren(std::size_t count, int jobs, const std::function<void(std::size_t task, int answerFd)>& work,
                   const std::function<void(std::size_t task, ChildEnd end)>& done);

// The number of processors this process may run on.
int usableProcessors();

}  // namespace pelnar
