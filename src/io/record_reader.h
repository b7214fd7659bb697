#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "io/text10.h"
#include "runtime/catalogue.h"

namespace pelnar {

// Reads the input file in free format, one read step at a time: beginStep,
// one call per item, endStep. Each item call either stores a value into its
// item or leaves it unchanged (a null value, or an item after a slash). Every
// failure ends the run by throwing RunEnd with the exact read or open report;
// the reader itself never ends the process, so it can be driven in-process.
class RecordReader {
public:
    RecordReader() = default;
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Opens the file (creating it empty when missing) at its first line: the
    // file `fileName` of `folder`, the working directory when it is empty.
    // Reports name the file by `fileName` alone.
    void openInput(std::string_view fileName, std::string_view folder = {});
    // Reads `text` as the file's content, in place of a file (a case of a
    // study, whose text was made in memory); reports name it `fileName`.
    void openText(std::string_view fileName, std::string_view text);
    void closeInput();
    // Keeps every byte of the file the reader reads in `text`, once, in file
    // order, however often the file is opened again: what a run shows of its
    // input comes from there, and nothing is read for it a second time.
    void keepTextIn(std::string* text) { keptText_ = text; }

    void beginStep();
    void readInt32(std::int32_t& item);
    void readReal32(float& item);
    void readReal64(double& item);
    void readText10(Text10& item);
    void endStep();

    // The longest value text the scanner holds.
    static constexpr std::size_t valueTextLimit = 260;

    // An item's value as written: its text, and where it stands in the
    // file, as byte offsets from the file's first byte (a repeat count r*c
    // included, whose r items share the place).
    struct ItemText {
        std::string text;
        std::size_t begin = 0;
        std::size_t end = 0;
        bool repeated = false;
    };

    // Where the last read step read: the line of its first value, counted
    // from 1, and the text after its last value on the line it ended on,
    // which it passed over unread (at most unreadTextLimit characters).
    struct StepPlace {
        std::int64_t line = 0;
        std::string unread;
        // The text each item was read from, in order, the tag first; none
        // for an item the step left as it was (a null value, or one after a
        // slash).
        std::vector<std::optional<ItemText>> items;
    };
    const StepPlace& lastStep() const { return lastStep_; }
    static constexpr std::size_t unreadTextLimit = 200;

private:
    enum class ValueKind { Plain, Quoted, Parenthesised };
    // One scanned value: its text and how it was written. A quoted text keeps
    // only the characters that fit a text item.
    struct Value {
        ValueKind kind = ValueKind::Plain;
        std::string text;
        bool overlong = false;  // more characters than the value text holds
        // Where it stands in the file (not cleared with the text: a repeat
        // count's value begins at the count).
        std::size_t begin = 0;
        std::size_t end = 0;
        bool repeated = false;

        void clear();
        void append(char c);
    };
    enum class Separator { Blank, Comma, Slash, Other };

    void startAtFirstLine(std::string_view fileName);
    void noteItem(bool read);
    // The next value for an item, or false when the item is to be left
    // unchanged because a slash ended the step's values.
    bool nextValue();
    void scanValue();
    Separator scanQuoted(char quote);
    Separator scanParenthesised();
    std::int32_t takeRepeatCount();
    // The plain value in hand as an int32 or as a real64.
    std::int32_t integerValue();
    double realValue();

    // A read report, at the line of the value in hand or, for the end of
    // the file, at its end.
    [[noreturn]] void fail(ReportText text) const;

    // Byte access: -1 at the end of the file. A last line without LF reads
    // as if it had one.
    int peekByte();
    int takeByte();
    char needByte();
    void passOverLine();
    void passOverLineKeeping(std::string& text);
    bool fetchBlock();
    void keepText(std::size_t got);
    std::size_t readBytes(char* into, std::size_t size);
    // The offset in the file of the next byte to take.
    std::size_t nextByteOffset() const { return blockStart_ + blockPosition_; }

    int fd_ = -1;
    std::string fileName_;
    std::string* keptText_ = nullptr;
    std::size_t fileOffset_ = 0;  // of the end of the block in hand
    std::size_t blockStart_ = 0;  // the offset of its first byte
    // The text read in place of a file, and how much of it is read.
    std::optional<std::string_view> memory_;
    std::size_t memoryRead_ = 0;

    std::array<char, 1024> block_{};
    std::size_t blockLength_ = 0;
    std::size_t blockPosition_ = 0;
    bool atEnd_ = false;
    bool anyByteFetched_ = false;
    std::int64_t line_ = 1;       // of the next byte
    std::int64_t valueLine_ = 1;  // of the value in hand
    StepPlace lastStep_;  // its line is 0 until the step's first value
    char lastByteFetched_ = '\n';

    // Step state.
    Separator lastSeparator_ = Separator::Comma;
    std::int32_t repeatsPending_ = 0;
    Value repeatedValue_;
    bool lineEnded_ = false;
    bool slashSeen_ = false;
    bool repeatCountRead_ = false;
    Value value_;
};

// A real's text as a read step takes it: its value for a real64 item, or
// for a real32 one (rounded once more, from that double), or nothing where
// the reader would refuse it with a report.
std::optional<double> real64OfText(std::string_view text);
std::optional<float> real32OfText(std::string_view text);

}  // namespace pelnar
