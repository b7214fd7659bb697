#include "io/record_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "io/file_name.h"
#include "runtime/fault_trap.h"
#include "runtime/run_end.h"
#include "runtime/reports.h"

namespace pelnar {

namespace {

// A read failure of the conversions, mapped to its report by the reader.
enum class ReadFault {
    None,
    InvalidInteger,
    IntegerOverflow,
    IllegalRadix,
    MultipleRadix,
    InvalidReal,
    RealIndefinite,
};

ReportText reportOf(ReadFault fault) {
    switch (fault) {
    case ReadFault::InvalidInteger: return reports::invalidInteger;
    case ReadFault::IntegerOverflow: return reports::integerOverflow;
    case ReadFault::IllegalRadix: return reports::illegalRadix;
    case ReadFault::MultipleRadix: return reports::multipleRadix;
    case ReadFault::InvalidReal: return reports::invalidReal;
    case ReadFault::RealIndefinite: return reports::realIndefinite;
    case ReadFault::None: break;
    }
    return reports::invalidInteger;
}

// Largest magnitude a real32 item can hold, as a double.
constexpr double real32Largest = 3.4028234663852886e38;

struct IntegerResult {
    ReadFault fault = ReadFault::None;
    std::int32_t value = 0;
};

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

// [sign] digits, or [sign] [base] "#" digits-of-the-base. The characters are
// taken from left to right, so the first fault met is the one reported; a
// value out of range is reported only once the whole text is well formed.
IntegerResult parseInt32(std::string_view text) {
    // Any magnitude above this is out of range in every base; accumulating
    // saturates here so that long digit strings cannot wrap.
    constexpr std::uint64_t saturated = 0x1'0000'0000ULL;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    std::uint64_t base = 10;
    bool digitsSeen = false;
    bool radixSeen = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#') {
            if (radixSeen) return {ReadFault::MultipleRadix};
            base = digitsSeen ? magnitude : 16;
            if (base < 2 || base > 36) return {ReadFault::IllegalRadix};
            radixSeen = true;
            magnitude = 0;
            continue;
        }
        const int digit = digitValue(c);
        if (digit < 0 || static_cast<std::uint64_t>(digit) >= base) return {ReadFault::InvalidInteger};
        magnitude = std::min(magnitude * base + static_cast<std::uint64_t>(digit), saturated);
        digitsSeen = true;
    }
    if (base != 10) {
        // Up to 32 bits, stored as the int32 with the same bits.
        if (magnitude > 0xFFFF'FFFFULL) return {ReadFault::IntegerOverflow};
        std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
        if (negative) bits = 0U - bits;
        return {ReadFault::None, static_cast<std::int32_t>(bits)};
    }
    if (magnitude > (negative ? 0x8000'0000ULL : 0x7FFF'FFFFULL)) return {ReadFault::IntegerOverflow};
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return {ReadFault::None, static_cast<std::int32_t>(value)};
}

struct RealResult {
    ReadFault fault = ReadFault::None;
    double value = 0.0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits with at most one point (one digit at least), then optionally
// E/e/D/d [sign] digits, or a sign and digits right after the digits. The
// value is brought into the plain form "digits e exponent", without leading
// and trailing zeros, and converted correctly rounded over all its digits.
RealResult parseReal(std::string_view text) {
    // Exponents beyond this put any value of at most 260 digits far outside
    // the double range; the text's exponent saturates here.
    constexpr std::int64_t exponentLimit = 1'000'000'000;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    std::int64_t exponent = 0;  // of the last digit kept
    bool pointSeen = false;
    bool digitSeen = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            digitSeen = true;
            if (pointSeen) --exponent;
            if (!digits.empty() || c != '0') digits.push_back(c);
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
        } else {
            break;
        }
    }
    if (!digitSeen) return {ReadFault::InvalidReal};
    if (i < text.size()) {
        const char c = text[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            ++i;
        } else if (c != '+' && c != '-') {
            return {ReadFault::InvalidReal};
        }
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        if (i == text.size()) return {ReadFault::InvalidReal};
        std::int64_t written = 0;
        for (; i < text.size(); ++i) {
            if (!isDigit(text[i])) return {ReadFault::InvalidReal};
            written = std::min(written * 10 + (text[i] - '0'), exponentLimit);
        }
        exponent += exponentNegative ? -written : written;
    }

    const double zero = negative ? -0.0 : 0.0;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty()) return {ReadFault::None, zero};
    // The value lies in [10^(lead-1), 10^lead).
    const std::int64_t lead = exponent + static_cast<std::int64_t>(digits.size());
    if (lead > 310) return {ReadFault::RealIndefinite};
    if (lead < -330) return {ReadFault::None, zero};

    digits.push_back('e');
    std::array<char, 24> exponentText{};
    const auto written = std::to_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    digits.append(exponentText.data(), written.ptr);
    double magnitude = 0.0;
    const auto converted = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (converted.ec == std::errc::result_out_of_range) {
        // from_chars reports both ends of the range alike.
        if (lead > 0) return {ReadFault::RealIndefinite};
        return {ReadFault::None, zero};
    }
    if (converted.ec != std::errc{} || converted.ptr != digits.data() + digits.size()) {
        return {ReadFault::InvalidReal};
    }
    return {ReadFault::None, negative ? -magnitude : magnitude};
}

ReportText openReport(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return reports::fileNotFound;
    case EMFILE:
    case ENFILE: return reports::tooManyOpenFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return reports::invalidFileName;
    default: return reports::accessNotAllowed;
    }
}

}  // namespace

std::optional<double> real64OfText(std::string_view text) {
    const RealResult result = parseReal(text);
    if (result.fault != ReadFault::None) return std::nullopt;
    return result.value;
}

std::optional<float> real32OfText(std::string_view text) {
    const std::optional<double> value = real64OfText(text);
    if (!value || *value > real32Largest || *value < -real32Largest) return std::nullopt;
    return static_cast<float>(*value);
}

void RecordReader::Value::clear() {
    kind = ValueKind::Plain;
    text.clear();
    overlong = false;
}

void RecordReader::Value::append(char c) {
    if (text.size() < valueTextLimit) {
        text.push_back(c);
    } else {
        overlong = true;
    }
}

RecordReader::~RecordReader() { closeInput(); }

void RecordReader::startAtFirstLine(std::string_view fileName) {
    closeInput();
    fileName_ = trimFileName(fileName);
    fileOffset_ = 0;
    blockStart_ = 0;
    blockLength_ = 0;
    blockPosition_ = 0;
    atEnd_ = false;
    anyByteFetched_ = false;
    lastByteFetched_ = '\n';
    line_ = 1;
    valueLine_ = 1;
    lastStep_ = {};
    beginStep();
}

void RecordReader::openInput(std::string_view fileName, std::string_view folder) {
    startAtFirstLine(fileName);

    // An empty name, or one holding a NUL byte, names no file the system
    // would accept.
    int error = EINVAL;
    const std::string path =
        folder.empty() ? fileName_ : std::string(folder) + (folder.ends_with('/') ? "" : "/") + fileName_;
    if (!fileName_.empty() && path.find('\0') == std::string::npos) {
        // Read-write first, then read-only, then write-only; each creates
        // the file when it is missing.
        for (const int access : {O_RDWR, O_RDONLY, O_WRONLY}) {
            const int fd = ::open(path.c_str(), access | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) {
                error = errno;
                continue;
            }
            struct stat status {};
            if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
                // A directory opens read-only on this system, but it is no
                // file to read records from.
                ::close(fd);
                error = EISDIR;
                continue;
            }
            fd_ = fd;
            return;
        }
    }
    failFile(openReport(error), Statement::Open, fileName_);
}

void RecordReader::openText(std::string_view fileName, std::string_view text) {
    startAtFirstLine(fileName);
    memory_ = text;
    memoryRead_ = 0;
}

void RecordReader::closeInput() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    memory_.reset();
}

void RecordReader::beginStep() {
    lastStep_ = {};
    lastSeparator_ = Separator::Comma;
    repeatsPending_ = 0;
    repeatedValue_.clear();
    lineEnded_ = false;
    slashSeen_ = false;
}

void RecordReader::endStep() {
    if (!lineEnded_) passOverLineKeeping(lastStep_.unread);
    lineEnded_ = false;
    repeatsPending_ = 0;
}

std::int32_t RecordReader::integerValue() {
    // A number longer than the value text is beyond the reader: refused
    // rather than read as a different number.
    const IntegerResult result =
        value_.overlong ? IntegerResult{ReadFault::InvalidInteger} : parseInt32(value_.text);
    if (result.fault != ReadFault::None) {
        fail(reportOf(result.fault));
    }
    return result.value;
}

void RecordReader::noteItem(bool read) {
    if (read) {
        lastStep_.items.emplace_back(ItemText{value_.text, value_.begin, value_.end, value_.repeated});
    } else {
        lastStep_.items.emplace_back(std::nullopt);
    }
}

void RecordReader::readInt32(std::int32_t& item) {
    const bool read = nextValue() && !value_.text.empty();
    noteItem(read);
    if (!read) return;
    if (value_.kind != ValueKind::Plain) fail(reports::invalidNumber);
    item = integerValue();
}

double RecordReader::realValue() {
    if (value_.kind != ValueKind::Plain) fail(reports::invalidNumber);
    const RealResult result = value_.overlong ? RealResult{ReadFault::InvalidReal} : parseReal(value_.text);
    if (result.fault != ReadFault::None) {
        fail(reportOf(result.fault));
    }
    return result.value;
}

void RecordReader::readReal64(double& item) {
    const bool read = nextValue() && !value_.text.empty();
    noteItem(read);
    if (!read) return;
    item = realValue();
}

void RecordReader::readReal32(float& item) {
    const bool read = nextValue() && !value_.text.empty();
    noteItem(read);
    if (!read) return;
    const double value = realValue();
    // Checked before the store: storing a larger value would trap.
    if (value > real32Largest || value < -real32Largest) fail(reports::real32Overflow);
    item = static_cast<float>(value);
}

void RecordReader::readText10(Text10& item) {
    const bool read = nextValue() && !value_.text.empty();
    noteItem(read);
    if (!read) return;
    // Quoted texts hold at most 10 characters already; the parenthesised
    // value holds no blanks.
    Text10 text = blankText10;
    std::copy_n(value_.text.begin(), std::min(value_.text.size(), text.size()), text.begin());
    item = text;
}

bool RecordReader::nextValue() {
    if (slashSeen_) return false;
    if (repeatsPending_ > 0) {
        --repeatsPending_;
        value_ = repeatedValue_;
        return true;
    }
    scanValue();
    if (lastStep_.line == 0) lastStep_.line = valueLine_;
    if (lastSeparator_ == Separator::Slash) slashSeen_ = true;
    return true;
}

void RecordReader::scanValue() {
    value_.clear();
    value_.repeated = false;
    repeatCountRead_ = false;
    lineEnded_ = false;
    std::int32_t repeatCount = 0;
    const auto finish = [&](Separator separator) {
        lastSeparator_ = separator;
        if (repeatCountRead_) {
            repeatsPending_ = repeatCount - 1;
            value_.repeated = true;
            repeatedValue_ = value_;
        }
    };
    bool started = false;
    for (;;) {
        const std::int64_t line = line_;
        const std::size_t at = nextByteOffset();
        const char c = needByte();
        // A plain value ends where its separator begins.
        value_.end = at;
        const bool empty = value_.text.empty();
        if (!started && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ',') {
            valueLine_ = line;
            value_.begin = at;
            started = true;
        }
        switch (c) {
        case ' ':
        case '\t':
            if (empty && !repeatCountRead_) continue;
            return finish(Separator::Blank);
        case '\r':
        case '\n':
            if (c == '\r') passOverLine();
            if (empty && !repeatCountRead_) continue;
            lineEnded_ = !empty;
            return finish(Separator::Blank);
        case ',':
            if (empty && !repeatCountRead_ && lastSeparator_ == Separator::Blank) {
                // A comma after a blank separator joins it.
                lastSeparator_ = Separator::Comma;
                continue;
            }
            return finish(Separator::Comma);
        case '/': return finish(Separator::Slash);
        case '\'':
        case '"':
            if (!empty) break;
            return finish(scanQuoted(c));
        case '(':
            if (!empty) break;
            return finish(scanParenthesised());
        case '*':
            repeatCount = takeRepeatCount();
            continue;
        default: break;
        }
        value_.append(c);
    }
}

std::int32_t RecordReader::takeRepeatCount() {
    if (repeatCountRead_) fail(reports::multipleRepeat);
    const std::int32_t count = integerValue();
    if (count <= 0) fail(reports::repeatNotPositive);
    repeatCountRead_ = true;
    value_.clear();
    return count;
}

RecordReader::Separator RecordReader::scanQuoted(char quote) {
    value_.kind = ValueKind::Quoted;
    for (;;) {
        const char c = needByte();
        if (c == quote) {
            const int next = peekByte();
            if (next == quote) {
                takeByte();
            } else {
                // The character after the closing quote is the separator,
                // taken whatever it is; an LF stays to end the line. A CR
                // separates as a blank, as a line end does, and the line
                // goes on after it.
                if (next < 0) fail(reports::endOfFile);
                if (next == '\n') return Separator::Blank;
                takeByte();
                if (next == '\r') return Separator::Blank;
                if (next == ',') return Separator::Comma;
                if (next == '/') return Separator::Slash;
                if (next == ' ' || next == '\t') return Separator::Blank;
                return Separator::Other;
            }
        } else if (c == '\n' || c == '\r') {
            // The text goes on in the next line, whose first character is
            // passed over.
            if (c == '\r') passOverLine();
            needByte();
            continue;
        }
        if (value_.text.size() < blankText10.size()) value_.text.push_back(c);
    }
}

RecordReader::Separator RecordReader::scanParenthesised() {
    value_.kind = ValueKind::Parenthesised;
    for (;;) {
        const char c = needByte();
        switch (c) {
        case ' ':
        case '\t':
        case '\n': continue;
        case '\r': passOverLine(); continue;
        case ')': return Separator::Blank;
        case '/': return Separator::Slash;
        default: value_.append(c);
        }
    }
}

void RecordReader::fail(ReportText text) const {
    faultCheckpoint();
    const bool atEnd = text.number == reports::endOfFile.number;
    throw RunEnd{runTimeErrorStatus, fileReport(text, Statement::Read, fileName_),
                 ReadPlace{atEnd ? 0 : valueLine_, atEnd}};
}

// The part of the block just read that lies beyond the text kept so far.
void RecordReader::keepText(std::size_t got) {
    const std::size_t end = fileOffset_ + got;
    if (keptText_ != nullptr && end > keptText_->size() && fileOffset_ <= keptText_->size()) {
        keptText_->append(block_.data() + (keptText_->size() - fileOffset_), end - keptText_->size());
    }
    fileOffset_ = end;
}

// Up to `size` bytes of the file, or of the text read in its place.
std::size_t RecordReader::readBytes(char* into, std::size_t size) {
    if (memory_) {
        const std::size_t got = std::min(size, memory_->size() - memoryRead_);
        std::copy_n(memory_->data() + memoryRead_, got, into);
        memoryRead_ += got;
        return got;
    }
    if (fd_ < 0) fail(reports::notReadable);
    ssize_t got = 0;
    do {
        got = ::read(fd_, into, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) fail(reports::notReadable);
    return static_cast<std::size_t>(got);
}

bool RecordReader::fetchBlock() {
    if (atEnd_) return false;
    const std::size_t got = readBytes(block_.data(), block_.size());
    keepText(got);
    blockStart_ = fileOffset_ - got;
    blockPosition_ = 0;
    if (got == 0) {
        atEnd_ = true;
        // A last line without LF is read as if it had one, whatever the
        // length of the file.
        if (!anyByteFetched_ || lastByteFetched_ == '\n') {
            blockLength_ = 0;
            return false;
        }
        block_[0] = '\n';
        blockLength_ = 1;
        lastByteFetched_ = '\n';
        return true;
    }
    blockLength_ = got;
    // A UTF-8 byte-order mark at the very start of the file is no text.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (!anyByteFetched_ && std::string_view(block_.data(), blockLength_).starts_with(byteOrderMark)) {
        blockPosition_ = byteOrderMark.size();
    }
    anyByteFetched_ = true;
    lastByteFetched_ = block_[blockLength_ - 1];
    if (blockPosition_ == blockLength_) return fetchBlock();
    return true;
}

int RecordReader::peekByte() {
    if (blockPosition_ == blockLength_ && !fetchBlock()) return -1;
    return static_cast<unsigned char>(block_[blockPosition_]);
}

int RecordReader::takeByte() {
    const int byte = peekByte();
    if (byte >= 0) ++blockPosition_;
    if (byte == '\n') ++line_;
    return byte;
}

char RecordReader::needByte() {
    const int byte = takeByte();
    if (byte < 0) fail(reports::endOfFile);
    return static_cast<char>(byte);
}

void RecordReader::passOverLine() {
    while (needByte() != '\n') {
    }
}

void RecordReader::passOverLineKeeping(std::string& text) {
    for (char c = needByte(); c != '\n'; c = needByte()) {
        if (c != '\r' && text.size() < unreadTextLimit) text.push_back(c);
    }
}

}  // namespace pelnar
