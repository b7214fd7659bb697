#include "io/console_channel.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/raw_output.h"
#include "runtime/reports.h"
#include "runtime/run_end.h"

namespace pelnar {

namespace {

constexpr std::string_view crlf = "\r\n";

}  // namespace

void ConsoleChannel::write(std::string_view bytes) { writeAll(fd_, bytes); }

void ConsoleChannel::keepStateIn(ConsoleState& console) {
    console.fd = fd_;
    console.lineOpen = state_->lineOpen;
    state_ = &console;
}

void ConsoleChannel::show(std::string_view record) {
    if (state_->lineOpen != 0) write(crlf);
    if (!record.empty()) write(record.substr(1));
    state_->lineOpen = 1;
}

void ConsoleChannel::stopRun() {
    if (state_->lineOpen != 0) write(crlf);
    write("Stop - Program terminated.\r\n");
    throw RunEnd{rejectedInputStatus, {}};
}

void ConsoleChannel::endOfProcess() {
    if (state_->lineOpen != 0) write(crlf);
}

// One line of standard input, through its line end: CR LF, LF, or a lone CR
// whose follower belongs to the next line. A standard input that is not a
// terminal and holds no further line ends the run with the console's end of
// file report.
void ConsoleChannel::readLine() {
    bool gotAny = false;
    for (;;) {
        char byte = 0;
        if (pushedBack_ >= 0) {
            byte = static_cast<char>(pushedBack_);
            pushedBack_ = -1;
        } else {
            const ssize_t got = ::read(inputFd_, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
        }
        gotAny = true;
        if (byte == '\n') break;
        if (byte == '\r') {
            char next = 0;
            ssize_t got = 0;
            do got = ::read(inputFd_, &next, 1);
            while (got < 0 && errno == EINTR);
            if (got == 1 && next != '\n') pushedBack_ = static_cast<unsigned char>(next);
            break;
        }
    }
    if (!gotAny && ::isatty(inputFd_) == 0) failFile(reports::endOfFile, Statement::Read, "CON");
}

void ConsoleChannel::pause(std::string_view message) {
    faultCheckpoint();
    if (state_->lineOpen != 0) write(crlf);
    write(message);
    write(crlf);
    // The answer only lets the run go on: whatever was typed is never run.
    readLine();
}

}  // namespace pelnar
