#include "records/record_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "records/fault_trap.h"
#include "records/raw_output.h"
#include "records/reports.h"
#include "records/run_end.h"

extern char** environ;

namespace pelnar {

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr int recordColumns = 79;
// A console line longer than this is not run as a command (see pauseRun).
constexpr std::size_t pauseLineLimit = 126;

struct KindFormat {
    int width;      // field width W
    int decimals;   // d
    int exponentDigits;  // e
    int significant;     // P
};

constexpr KindFormat formatOf(RealKind kind) {
    return kind == RealKind::Real32 ? KindFormat{15, 6, 2, 7} : KindFormat{24, 15, 3, 16};
}

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

[[noreturn]] void failResultsOpen(int error, std::string_view name) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: failFile("F6416", Statement::Open, name, "file not found");
    case EMFILE:
    case ENFILE: failFile("F6417", Statement::Open, name, "too many open files");
    default: failFile("F6414", Statement::Open, name, "access not allowed");
    }
}

[[noreturn]] void failResultsWrite(int error, Statement statement, std::string_view name) {
    switch (error) {
    case EBADF:
    case EINVAL:
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: failFile("F6421", statement, name, "file read-only or locked against writing");
    default: failFile("F6422", statement, name, "no space left on device");
    }
}

}  // namespace

RecordWriter::RecordWriter(int consoleFd, int inputFd) : consoleFd_(consoleFd), inputFd_(inputFd) {
    console_.record.reserve(2 * recordColumns);
    results_.record.reserve(2 * recordColumns);
}

RecordWriter::~RecordWriter() {
    if (resultsFd_ >= 0) ::close(resultsFd_);
}

// ---- Number rendering --------------------------------------------------

std::size_t RecordWriter::renderReal(double value, RealKind kind, char* out) {
    const KindFormat format = formatOf(kind);
    // The 17 correctly rounded significant digits and the exponent n for which
    // the value is 0.D1D2... x 10^n; zero is the single digit 0 with n = 0.
    char digits[17];
    int count = 1;
    int n = 0;
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        digits[0] = '0';
    } else {
        char text[renderedRealCapacity];
        const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16);
        // text is D.DDDDDDDDDDDDDDDDe+XX
        digits[0] = text[0];
        std::memcpy(digits + 1, text + 2, 16);
        count = 17;
        int exponent = 0;
        const char* e = text + 19;
        std::from_chars(e + (*e == '+' ? 1 : 0), result.ptr, exponent);
        n = exponent + 1;
    }
    const bool fixed = n >= 1 && n <= 7;

    // Round half up on the decimal digits, not on the exact value.
    if (count > format.significant) {
        const bool up = digits[format.significant] >= '5';
        count = format.significant;
        if (up) {
            int i = count - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i < 0) {
                digits[0] = '1';
                ++n;
            } else {
                ++digits[i];
            }
        }
    }
    const auto digitAt = [&](int position) { return position < count ? digits[position] : '0'; };

    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    if (fixed) {
        for (int i = 0; i < n; ++i) *p++ = digitAt(i);
        *p++ = '.';
        for (int i = n; i < n + format.decimals; ++i) *p++ = digitAt(i);
    } else {
        *p++ = digitAt(0);
        *p++ = '.';
        for (int i = 1; i <= format.decimals; ++i) *p++ = digitAt(i);
        const int exponent = magnitude == 0.0 ? 0 : n - 1;
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        char exponentText[8];
        const auto end = std::to_chars(exponentText, exponentText + sizeof exponentText, std::abs(exponent)).ptr;
        const int length = static_cast<int>(end - exponentText);
        for (int i = length; i < format.exponentDigits; ++i) *p++ = '0';
        p = std::copy(exponentText, end, p);
    }
    return static_cast<std::size_t>(p - out);
}

std::string RecordWriter::renderReal(double value, RealKind kind) {
    char text[renderedRealCapacity];
    return {text, renderReal(value, kind, text)};
}

// ---- Write steps -------------------------------------------------------

void RecordWriter::beginWrite(Channel channel) {
    channel_ = channel;
    RecordState& state = current();
    state.record.clear();
    state.columnsLeft = recordColumns;
    state.pendingBlanks = 1;
    state.numberLast = false;
    if (channel == Channel::Results && !resultsShortened_) {
        // The old content goes only when something is written. Only a regular
        // file has content to lose; a device is written as it is.
        struct stat status {};
        const bool regular = ::fstat(resultsFd_, &status) == 0 && S_ISREG(status.st_mode);
        if (regular && ::ftruncate(resultsFd_, 0) != 0) failResultsWrite(errno, Statement::Write, resultsName_);
        resultsShortened_ = true;
    }
}

void RecordWriter::putPending(RecordState& state) {
    state.record.append(static_cast<std::size_t>(state.pendingBlanks), ' ');
    state.pendingBlanks = 0;
}

void RecordWriter::writeText(std::string_view text) {
    RecordState& state = current();
    // A text is never separated from what stands before it, except by the
    // record's leading blank.
    state.pendingBlanks = state.pendingBlanks == 1 ? 1 : 0;
    for (;;) {
        const auto columns = static_cast<std::size_t>(state.columnsLeft);
        if (text.size() < columns) {
            putPending(state);
            state.record.append(text);
            state.columnsLeft -= static_cast<int>(text.size());
            break;
        }
        putPending(state);
        state.record.append(text.substr(0, columns));
        text.remove_prefix(columns);
        endRecord(state);
        state.columnsLeft = recordColumns;
        state.pendingBlanks = 1;
        if (text.empty()) break;
    }
    state.numberLast = false;
}

void RecordWriter::writeReal32(float value) { writeNumber(value, RealKind::Real32); }

void RecordWriter::writeReal64(double value) { writeNumber(value, RealKind::Real64); }

void RecordWriter::writeNumber(double value, RealKind kind) {
    faultCheckpoint();
    RecordState& state = current();
    char text[renderedRealCapacity];
    const auto length = static_cast<int>(renderReal(value, kind, text));
    // A number directly after another gets one more column. The one text that
    // can be wider than its field (a negative double whose rounding carries
    // into an eighth integer digit) widens its field instead of losing a digit.
    const int need = std::max(formatOf(kind).width + (state.numberLast ? 1 : 0), length);
    const int blanks = need - length;
    state.pendingBlanks += blanks;
    state.numberLast = true;
    if (need < state.columnsLeft) {
        putPending(state);
    } else {
        // The number goes alone into a new record that gets no leading blank.
        state.pendingBlanks = 0;
        endRecord(state);
        state.columnsLeft = recordColumns;
        state.record.append(static_cast<std::size_t>(blanks), ' ');
    }
    state.record.append(text, static_cast<std::size_t>(length));
    state.columnsLeft -= need;
}

void RecordWriter::endWrite() { endRecord(current()); }

void RecordWriter::endRecord(RecordState& state) {
    putPending(state);
    if (channel_ == Channel::Console) {
        showOnConsole(state.record);
    } else {
        appendToResults(state.record);
        appendToResults(crlf);
    }
    state.record.clear();
}

// ---- Results file ------------------------------------------------------

void RecordWriter::openResults(std::string_view fileName) {
    faultCheckpoint();
    resultsName_ = std::string(trimBlanks(fileName));
    const char* name = resultsName_.c_str();
    // Reading and writing, else reading only, else writing only; a missing
    // file is created empty. Nothing is changed until the first write step.
    int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const int firstError = errno;
    if (fd < 0) fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) failResultsOpen(firstError, resultsName_);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        failResultsOpen(EISDIR, resultsName_);
    }
    resultsFd_ = fd;
    resultsShortened_ = false;
    stored_ = 0;
}

void RecordWriter::appendToResults(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t taken = std::min(bytes.size(), store_.size() - stored_);
        std::memcpy(store_.data() + stored_, bytes.data(), taken);
        stored_ += taken;
        bytes.remove_prefix(taken);
        if (stored_ == store_.size()) flushResults(false);
    }
}

void RecordWriter::flushResults(bool closing) {
    const Statement statement = closing ? Statement::Close : Statement::Write;
    std::size_t done = 0;
    while (done < stored_) {
        const ssize_t written = ::write(resultsFd_, store_.data() + done, stored_ - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) failResultsWrite(errno, statement, resultsName_);
        if (written == 0) failResultsWrite(ENOSPC, statement, resultsName_);
        done += static_cast<std::size_t>(written);
    }
    stored_ = 0;
}

void RecordWriter::closeResults() {
    if (resultsFd_ < 0) return;
    flushResults(true);
    const int fd = resultsFd_;
    resultsFd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) failResultsWrite(errno, Statement::Close, resultsName_);
}

// ---- Console -----------------------------------------------------------

void RecordWriter::consoleWrite(std::string_view bytes) { writeAll(consoleFd_, bytes); }

void RecordWriter::showOnConsole(std::string_view record) {
    if (consoleLineOpen_ != 0) consoleWrite(crlf);
    if (!record.empty()) consoleWrite(record.substr(1));
    consoleLineOpen_ = 1;
}

void RecordWriter::stopRun() {
    if (consoleLineOpen_ != 0) consoleWrite(crlf);
    consoleWrite("Stop - Program terminated.\r\n");
    throw RunEnd{0, {}};
}

void RecordWriter::endOfProcess() {
    if (consoleLineOpen_ != 0) consoleWrite(crlf);
}

RecordWriter::ConsoleLine RecordWriter::readConsoleLine() {
    ConsoleLine line;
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
            // CR LF, or a lone CR whose follower belongs to the next line.
            char next = 0;
            ssize_t got = 0;
            do got = ::read(inputFd_, &next, 1);
            while (got < 0 && errno == EINTR);
            if (got == 1 && next != '\n') pushedBack_ = static_cast<unsigned char>(next);
            break;
        }
        // Only one character past the limit is kept: enough to know the line
        // is too long once its trailing blanks are gone.
        if (line.text.size() <= pauseLineLimit) {
            line.text.push_back(byte);
        } else if (byte != ' ' && byte != '\t') {
            line.overlong = true;
        }
    }
    if (!gotAny && ::isatty(inputFd_) == 0) failFile("F6501", Statement::Read, "CON", "end of file encountered");
    line.text.erase(line.text.find_last_not_of(" \t") + 1);
    line.overlong = line.overlong || line.text.size() > pauseLineLimit;
    return line;
}

void RecordWriter::pauseRun(std::string_view message) {
    faultCheckpoint();
    if (consoleLineOpen_ != 0) consoleWrite(crlf);
    consoleWrite(message);
    consoleWrite(crlf);
    ConsoleLine line = readConsoleLine();
    // A single character is not a command. A line longer than the limit is
    // not run at all rather than run cut short, and a NUL byte would cut it
    // short too.
    if (line.text.size() < 2 || line.overlong || line.text.find('\0') != std::string::npos) return;

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGFPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    char shell[] = "sh";
    char option[] = "-c";
    char* arguments[] = {shell, option, line.text.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, &attributes, arguments, environ) == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawnattr_destroy(&attributes);
}

}  // namespace pelnar
