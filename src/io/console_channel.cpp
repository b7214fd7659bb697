#include "io/record_writer.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/raw_output.h"
#include "runtime/reports.h"
#include "runtime/run_end.h"

// The console channel: its records, the line end it owes, the stop text and
// the pause.
namespace pelnar {

namespace {

constexpr std::string_view crlf = "\r\n";

}  // namespace

void RecordWriter::consoleWrite(std::string_view bytes) { writeAll(consoleFd_, bytes); }

void RecordWriter::keepConsoleStateIn(ConsoleState& console) {
    console.fd = consoleFd_;
    console.lineOpen = consoleState_->lineOpen;
    consoleState_ = &console;
}

void RecordWriter::showOnConsole(std::string_view record) {
    if (consoleState_->lineOpen != 0) consoleWrite(crlf);
    if (!record.empty()) consoleWrite(record.substr(1));
    consoleState_->lineOpen = 1;
}

void RecordWriter::stopRun() {
    if (consoleState_->lineOpen != 0) consoleWrite(crlf);
    consoleWrite("Stop - Program terminated.\r\n");
    throw RunEnd{rejectedInputStatus, {}};
}

void RecordWriter::endOfProcess() {
    if (consoleState_->lineOpen != 0) consoleWrite(crlf);
}

// One line of standard input, through its line end: CR LF, LF, or a lone CR
// whose follower belongs to the next line. A standard input that is not a
// terminal and holds no further line ends the run with the console's end of
// file report.
void RecordWriter::readConsoleLine() {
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

void RecordWriter::pauseRun(std::string_view message) {
    faultCheckpoint();
    if (consoleState_->lineOpen != 0) consoleWrite(crlf);
    consoleWrite(message);
    consoleWrite(crlf);
    // The answer only lets the run go on: whatever was typed is never run.
    readConsoleLine();
}

}  // namespace pelnar
