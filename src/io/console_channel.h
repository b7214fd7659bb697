#pragma once

#include <string_view>

#include "runtime/process_state.h"

namespace pelnar {

// The console as the record writer writes it: records whose line end comes
// only with the next record (or the end of the process), the stop text and
// the pause, which waits for one line of standard input.
class ConsoleChannel {
public:
    ConsoleChannel(int fd, int inputFd) : fd_(fd), inputFd_(inputFd) {}

    void show(std::string_view record);
    // Writes the stop text and ends the run with the rejected input's status.
    [[noreturn]] void stopRun();
    // Shows the message and waits for one line, which it discards.
    void pause(std::string_view message);
    // The CR LF still owed when the process ends.
    void endOfProcess();
    // Whether a line end is owed, and where the console writes, kept from
    // now on in `console` (the process's, where the arithmetic-fault trap
    // finds them).
    void keepStateIn(ConsoleState& console);

private:
    void write(std::string_view bytes);
    void readLine();

    int fd_;
    int inputFd_;
    int pushedBack_ = -1;  // a byte read after a CR that was not LF
    ConsoleState ownState_;
    ConsoleState* state_ = &ownState_;
};

}  // namespace pelnar
