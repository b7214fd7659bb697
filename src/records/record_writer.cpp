#include "records/record_writer.h"

#include <emmintrin.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "records/decimal_digits.h"
#include "records/fault_trap.h"
#include "records/raw_output.h"
#include "records/file_name.h"
#include "records/reports.h"
#include "records/run_end.h"

extern char** environ;

namespace pelnar {

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr int recordColumns = 79;
// The results file behaves as if written through a store of 1024 bytes that
// goes to the file whenever it is full and at the close: a failure on a byte
// before the file's last 1024-byte boundary shows in a write step, one on a
// byte after it only at the close. The bytes go to the file in much larger
// runs of such whole blocks, which costs the system far less and leaves every
// report as it would be.
constexpr std::size_t resultsBlockSize = 1024;
constexpr std::size_t resultsStoreSize = std::size_t{1} << 20;
// A console line longer than this is not run as a command (see pauseRun).
constexpr std::size_t pauseLineLimit = 126;

struct KindFormat {
    int width;      // field width W
    int decimals;   // d
    int exponentDigits;  // e
    int significant;     // P
};

constexpr std::uint64_t tenPowers[] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1'000ULL,
                                       10'000ULL,
                                       100'000ULL,
                                       1'000'000ULL,
                                       10'000'000ULL,
                                       100'000'000ULL,
                                       1'000'000'000ULL,
                                       10'000'000'000ULL,
                                       100'000'000'000ULL,
                                       1'000'000'000'000ULL,
                                       10'000'000'000'000ULL,
                                       100'000'000'000'000ULL,
                                       1'000'000'000'000'000ULL,
                                       10'000'000'000'000'000ULL,
                                       100'000'000'000'000'000ULL};

constexpr KindFormat formatOf(RealKind kind) {
    return kind == RealKind::Real32 ? KindFormat{15, 6, 2, 7} : KindFormat{24, 15, 3, 16};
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

RecordWriter::RecordWriter(int consoleFd, int inputFd) : consoleFd_(consoleFd), inputFd_(inputFd) {}

RecordWriter::~RecordWriter() {
    if (resultsFd_ >= 0) ::close(resultsFd_);
}

// ---- Number rendering --------------------------------------------------

namespace {

// A number's decimal form: the digits kept, and the exponent n for which the
// value is 0.D1D2... x 10^n; zero is the digit 0 with n = 0.
struct DecimalForm {
    std::uint64_t digits = 0;
    int n = 0;
    bool fixed = false;  // written without an exponent
};

// The decimal form of one kind, its format known when compiled: the
// divisions by its powers of ten become multiplications.
template <RealKind kind>
DecimalForm decimalFormOf(double magnitude) {
    constexpr int kept = formatOf(kind).significant;
    DecimalForm form;
    if (magnitude == 0.0) return form;
    const SeventeenDigits decimal = seventeenDigits(magnitude);
    form.n = decimal.exponent + 1;
    // The form is chosen on n before the rounding.
    form.fixed = form.n >= 1 && form.n <= 7;
    // Round half up on the 17 decimal digits, not on the exact value.
    constexpr std::uint64_t cut = tenPowers[17 - kept];
    form.digits = (decimal.digits + cut / 2) / cut;
    if (form.digits == tenPowers[kept]) {  // carried out of the first digit
        form.digits = tenPowers[kept - 1];
        ++form.n;
    }
    return form;
}

template <RealKind kind>
std::size_t renderRealOf(double value, char* out) {
    constexpr KindFormat format = formatOf(kind);
    constexpr int kept = format.significant;
    const double magnitude = std::fabs(value);
    const DecimalForm form = decimalFormOf<kind>(magnitude);
    std::uint64_t digits = form.digits;
    const int n = form.n;
    const bool fixed = form.fixed;
    // The digits kept, then zeros: digit positions beyond them print as 0.
    char buffer[40];
    char* const text = buffer + 8;  // groups of eight digits may start before it
    std::memset(text, '0', 32);
    for (int end = kept; end > 0; end -= 8) {
        writeEightDigits(static_cast<std::uint32_t>(digits % 100'000'000), text + end - 8);
        digits /= 100'000'000;
    }

    // Copies of a fixed size, shortened by where the pointer goes next: the
    // output has room for them.
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    if (fixed) {
        std::memcpy(p, text, 8);
        p += n;
        *p++ = '.';
        std::memcpy(p, text + n, 16);
        p += format.decimals;
    } else {
        *p++ = text[0];
        *p++ = '.';
        std::memcpy(p, text + 1, 16);
        p += format.decimals;
        const int exponent = magnitude == 0.0 ? 0 : n - 1;
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        const int shown = std::abs(exponent);
        if (format.exponentDigits == 3 || shown >= 100) *p++ = static_cast<char>('0' + shown / 100);
        *p++ = static_cast<char>('0' + shown / 10 % 10);
        *p++ = static_cast<char>('0' + shown % 10);
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t RecordWriter::renderReal(double value, RealKind kind, char* out) {
    return kind == RealKind::Real32 ? renderRealOf<RealKind::Real32>(value, out)
                                    : renderRealOf<RealKind::Real64>(value, out);
}

std::string RecordWriter::renderReal(double value, RealKind kind) {
    char text[renderedRealCapacity];
    return {text, renderReal(value, kind, text)};
}

// ---- Building records --------------------------------------------------

void RecordBuilder::begin() {
    record_.clear();
    columnsLeft_ = recordColumns;
    pendingBlanks_ = 1;
    numberLast_ = false;
}

void RecordBuilder::putPending() {
    record_.appendBlanks(static_cast<std::size_t>(pendingBlanks_));
    pendingBlanks_ = 0;
}

void RecordBuilder::text(std::string_view text) {
    // A text is never separated from what stands before it, except by the
    // record's leading blank.
    pendingBlanks_ = pendingBlanks_ == 1 ? 1 : 0;
    for (;;) {
        const auto columns = static_cast<std::size_t>(columnsLeft_);
        if (text.size() < columns) {
            putPending();
            record_.append(text);
            columnsLeft_ -= static_cast<int>(text.size());
            break;
        }
        putPending();
        record_.append(text.substr(0, columns));
        text.remove_prefix(columns);
        endRecord();
        columnsLeft_ = recordColumns;
        pendingBlanks_ = 1;
        if (text.empty()) break;
    }
    numberLast_ = false;
}

void RecordBuilder::number(double value, RealKind kind) {
    faultCheckpoint();
    char text[renderedRealCapacity];
    const auto length = static_cast<int>(RecordWriter::renderReal(value, kind, text));
    // A number directly after another gets one more column. A text wider than
    // its field widens the field instead of losing a digit.
    const int need = std::max(formatOf(kind).width + (numberLast_ ? 1 : 0), length);
    const int blanks = need - length;
    pendingBlanks_ += blanks;
    numberLast_ = true;
    if (need < columnsLeft_) {
        putPending();
    } else {
        // The number goes alone into a new record that gets no leading blank.
        pendingBlanks_ = 0;
        endRecord();
        columnsLeft_ = recordColumns;
        record_.appendBlanks(static_cast<std::size_t>(blanks));
    }
    record_.append({text, static_cast<std::size_t>(length)});
    columnsLeft_ -= need;
}

void RecordBuilder::end() { endRecord(); }

void RecordBuilder::endRecord() {
    putPending();
    sink_.takeRecord(record_.view());
    record_.clear();
}

namespace {

constexpr std::uint64_t asciiZeros = 0x3030'3030'3030'3030ULL;

void storeWord(char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// The eight decimal digits of v < 10^8, one in each 16-bit lane, the first
// digit first: v is split into its two halves of four digits, each half is
// spread over four lanes and divided there by 1000, 100, 10 and 1 at once
// (by multiplying with scaled reciprocals that are exact for four digits),
// and ten times each quotient is taken from the next.
__m128i eightDigitLanes(std::uint32_t v) {
    const __m128i value = _mm_cvtsi32_si128(static_cast<int>(v));
    const __m128i high = _mm_srli_epi64(_mm_mul_epu32(value, _mm_set1_epi32(static_cast<int>(0xD1B7'1759U))), 45);
    const __m128i low = _mm_sub_epi32(value, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
    const __m128i halves = _mm_slli_epi64(_mm_unpacklo_epi16(high, low), 2);  // 4 x each half
    const __m128i spread = _mm_unpacklo_epi32(_mm_unpacklo_epi16(halves, halves), _mm_unpacklo_epi16(halves, halves));
    const __m128i quotients =
        _mm_mulhi_epu16(_mm_mulhi_epu16(spread, _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768)),
                        _mm_setr_epi16(128, 2048, 8192, -32768, 128, 2048, 8192, -32768));
    return _mm_sub_epi16(quotients, _mm_slli_epi64(_mm_mullo_epi16(quotients, _mm_set1_epi16(10)), 16));
}

// The sixteen digits of d < 10^16 as characters, the first at the lowest address.
__m128i sixteenDigits(std::uint64_t d) {
    const __m128i digits = _mm_packus_epi16(eightDigitLanes(static_cast<std::uint32_t>(d / 100'000'000)),
                                            eightDigitLanes(static_cast<std::uint32_t>(d % 100'000'000)));
    return _mm_add_epi8(digits, _mm_set1_epi8('0'));
}

// The first eight digits with the point after the first n (1 <= n <= 7): the
// digits after it move one place on. The masks of each n are formed once.
struct PointMasks {
    std::uint64_t before;  // the bytes before the point
    std::uint64_t point;   // the point itself
    std::uint64_t after;   // the bytes after it
};
constexpr auto pointMasks = [] {
    std::array<PointMasks, 8> masks{};
    for (int n = 1; n < 8; ++n) {
        const int point = 8 * n;
        const std::uint64_t before = (std::uint64_t{1} << point) - 1;
        const std::uint64_t at = std::uint64_t{0xFF} << point;
        masks[static_cast<std::size_t>(n)] = {before, std::uint64_t{'.'} << point, ~(before | at)};
    }
    return masks;
}();

std::uint64_t pointWord(std::uint64_t firstDigits, int n) {
    const PointMasks& masks = pointMasks[static_cast<std::size_t>(n)];
    return (firstDigits & masks.before) | masks.point | ((firstDigits << 8) & masks.after);
}

// A Real64 text right-aligned to end at fieldEnd, written by stores alone:
// the same characters renderReal gives, without reading any back.
void writeReal64Before(double value, char* fieldEnd) {
    const DecimalForm form = decimalFormOf<RealKind::Real64>(std::fabs(value));
    // No magnitude below 10^7 rounds up to it at 16 digits: the largest
    // double below it is 9999999.999999998.
    assert(!form.fixed || form.n <= 7);
    const bool negative = std::signbit(value);
    // Fixed: n digits, the point, 15 decimals. Exponent form: a digit, the
    // point, 15 decimals, E, the sign and three exponent digits.
    const int length = (form.fixed ? form.n + 16 : 22) + (negative ? 1 : 0);
    char* const start = fieldEnd - length;
    if (negative) *start = '-';
    char* const digits = start + (negative ? 1 : 0);
    const __m128i all = sixteenDigits(form.digits);
    // Digit k goes one place after where it stands without the point; the
    // word with the point puts the first ones back.
    if (form.fixed) storeWord(fieldEnd - 8, asciiZeros);  // the decimals beyond the 16 digits
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 1), all);
    storeWord(digits, pointWord(static_cast<std::uint64_t>(_mm_cvtsi128_si64(all)), form.fixed ? form.n : 1));
    if (form.fixed) return;
    const int exponent = form.digits == 0 ? 0 : form.n - 1;
    const int shown = std::abs(exponent);
    digits[17] = 'E';
    digits[18] = exponent < 0 ? '-' : '+';
    digits[19] = static_cast<char>('0' + shown / 100);
    digits[20] = static_cast<char>('0' + shown / 10 % 10);
    digits[21] = static_cast<char>('0' + shown % 10);
}

}  // namespace

void writeRealPairRecord(double first, double second, char* out) {
    // The leading blank, a field of 24 columns and one of 25: a number
    // directly after another gets one column more.
    std::memset(out, ' ', realPairRecordSize - 2);
    writeReal64Before(first, out + 25);
    writeReal64Before(second, out + 50);
    out[50] = '\r';
    out[51] = '\n';
}

// ---- Write steps -------------------------------------------------------

void RecordWriter::beginWrite(Channel channel) {
    current_ = channel == Channel::Console ? &console_ : &results_;
    if (channel == Channel::Results) shortenResultsOnce();
    current_->begin();
}

void RecordWriter::writeText(std::string_view text) { current_->text(text); }

void RecordWriter::writeReal32(float value) { current_->number(value, RealKind::Real32); }

void RecordWriter::writeReal64(double value) { current_->number(value, RealKind::Real64); }

void RecordWriter::endWrite() { current_->end(); }

void RecordWriter::writeResultsRecords(std::string_view records) {
    shortenResultsOnce();
    if (records.size() < resultsStoreSize / 2) {
        // A small run joins the store, whose whole blocks are written first
        // if the run would not fit.
        if (store_.size() + records.size() > resultsStoreSize) writeWholeBlocks();
        store_.append(records);
        return;
    }
    // A large run tops the store up to a whole block and goes to the file as
    // it is, all but what is left over beyond its last whole block.
    const std::size_t topUp =
        std::min(records.size(), (resultsBlockSize - store_.size() % resultsBlockSize) % resultsBlockSize);
    store_.append(records.substr(0, topUp));
    records.remove_prefix(topUp);
    writeWholeBlocks();
    const std::size_t whole = records.size() / resultsBlockSize * resultsBlockSize;
    writeToResults(records.substr(0, whole), Statement::Write);
    store_.append(records.substr(whole));
}

void RecordWriter::ResultsSink::takeRecord(std::string_view record) {
    writer.appendToResults(record);
    writer.appendToResults(crlf);
}

// ---- Results file ------------------------------------------------------

void RecordWriter::openResults(std::string_view fileName) {
    faultCheckpoint();
    resultsName_ = std::string(trimFileName(fileName));
    const char* name = resultsName_.c_str();
    // Reading and writing, else reading only, else writing only; a missing
    // file is created empty. Nothing is changed until the first write step.
    int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const int firstError = errno;
    resultsReadOnly_ = false;
    if (fd < 0) {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
        resultsReadOnly_ = fd >= 0;
    }
    if (fd < 0) fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) failResultsOpen(firstError, resultsName_);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        failResultsOpen(EISDIR, resultsName_);
    }
    resultsFd_ = fd;
    resultsShortened_ = false;
    store_.clear();
    store_.reserve(resultsStoreSize);
}

void RecordWriter::shortenResultsOnce() {
    if (resultsShortened_) return;
    // The old content goes only when something is written. Only a regular
    // file with content has any to lose; a device is written as it is. An
    // empty file that can be written is not truncated: some file systems take
    // a truncation to zero as a file being replaced and write all of it out
    // on close, which costs a long pipe as much as writing its records. One
    // open for reading only is, so that its failure shows here.
    struct stat status {};
    const bool regular = ::fstat(resultsFd_, &status) == 0 && S_ISREG(status.st_mode);
    if (regular && (status.st_size > 0 || resultsReadOnly_) && ::ftruncate(resultsFd_, 0) != 0) {
        failResultsWrite(errno, Statement::Write, resultsName_);
    }
    resultsShortened_ = true;
}

void RecordWriter::appendToResults(std::string_view bytes) {
    store_.append(bytes);
    if (store_.size() >= resultsStoreSize) writeWholeBlocks();
}

// What the file holds already ends on a block boundary, so the store starts
// on one.
void RecordWriter::writeWholeBlocks() {
    const std::size_t whole = store_.size() / resultsBlockSize * resultsBlockSize;
    writeToResults({store_.data(), whole}, Statement::Write);
    store_.erase(0, whole);
}

void RecordWriter::writeToResults(std::string_view bytes, Statement statement) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(resultsFd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) failResultsWrite(errno, statement, resultsName_);
        if (written == 0) failResultsWrite(ENOSPC, statement, resultsName_);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void RecordWriter::closeResults() {
    if (resultsFd_ < 0) return;
    writeWholeBlocks();
    writeToResults(store_, Statement::Close);
    store_.clear();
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
    sigaddset(&defaults, SIGXFSZ);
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
