#pragma once

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/reports.h"

namespace pelnar {

enum class Channel { Console, Results };
enum class RealKind { Real32, Real64 };

// The room renderReal needs for its text (at most 25 characters) and for the
// fixed-size copies it makes.
inline constexpr std::size_t renderedRealCapacity = 48;

// Takes the records a RecordBuilder completes.
class RecordSink {
public:
    virtual void takeRecord(std::string_view record) = 0;

protected:
    ~RecordSink() = default;
};

// Builds the records of one write step at a time by the line rules: 79
// columns after the leading blank, blanks owed before the next characters, a
// number right-aligned in its field (one column more directly after another
// number), texts split at the end of the columns. Each completed record goes
// to the sink.
class RecordBuilder {
public:
    explicit RecordBuilder(RecordSink& sink) : sink_(sink) {}

    void begin();
    void text(std::string_view text);
    void number(double value, RealKind kind);
    void end();

private:
    // The characters of one record: the leading blank and 79 columns.
    class Record {
    public:
        void clear() { length_ = 0; }
        void append(std::string_view text) {
            std::memcpy(bytes_.data() + length_, text.data(), text.size());
            length_ += text.size();
        }
        void appendBlanks(std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) bytes_[length_ + i] = ' ';
            length_ += count;
        }
        std::string_view view() const { return {bytes_.data(), length_}; }

    private:
        std::array<char, 96> bytes_{};
        std::size_t length_ = 0;
    };

    void putPending();
    void endRecord();

    RecordSink& sink_;
    Record record_;
    int columnsLeft_ = 79;
    int pendingBlanks_ = 1;
    bool numberLast_ = false;
};

// The results record a write step of two Real64 numbers gives, CR LF
// included, built away from the writer (for instance on another thread): the
// leading blank, the first number right-aligned in 24 columns, the second in
// 25. No Real64 text is wider than 24 characters, so the record always has
// this length.
inline constexpr std::size_t realPairRecordSize = 52;
void writeRealPairRecord(double first, double second, char* out);
// The records of realPairRecordGroup pairs (firsts[r], seconds[r]) one after
// another: where the processor has 512-bit vectors, their numbers are
// converted together.
inline constexpr int realPairRecordGroup = 32;
void writeRealPairRecords(const double* firsts, const double* seconds, char* out);

// Writes records on two channels: the results file and the console. A write
// step (beginWrite, items, endWrite) becomes one record, or more when its
// items do not fit in the 79 columns after the leading blank. The writer also
// owns the ways the console ends a run: the stop text and the pause.
class RecordWriter {
public:
    // The console writes to consoleFd; the pause reads its line from inputFd.
    explicit RecordWriter(int consoleFd = STDOUT_FILENO, int inputFd = STDIN_FILENO);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void openResults(std::string_view fileName);
    void closeResults();

    void beginWrite(Channel channel);
    void writeText(std::string_view text);
    void writeReal32(float value);
    void writeReal64(double value);
    void endWrite();
    // Appends records built away from the writer to the results file, as if
    // their write steps had been made here, in order.
    void writeResultsRecords(std::string_view records);

    // Writes the stop text and ends the run with the rejected input's status.
    [[noreturn]] void stopRun();
    // Shows the message and waits for one line from the console, which it
    // discards; then returns.
    void pauseRun(std::string_view message);

    // The CR LF still owed to the console when the process ends.
    void endOfProcess();
    const volatile std::sig_atomic_t* consoleLineOpenMark() const { return &consoleLineOpen_; }

    // The text of a number as the two number items write it.
    static std::size_t renderReal(double value, RealKind kind, char* out);
    static std::string renderReal(double value, RealKind kind);

private:
    struct ConsoleSink final : RecordSink {
        explicit ConsoleSink(RecordWriter& owner) : writer(owner) {}
        void takeRecord(std::string_view record) override { writer.showOnConsole(record); }
        RecordWriter& writer;
    };
    struct ResultsSink final : RecordSink {
        explicit ResultsSink(RecordWriter& owner) : writer(owner) {}
        void takeRecord(std::string_view record) override;
        RecordWriter& writer;
    };

    bool openReplacement();
    void openInPlace();
    void abandonReplacement();
    void shortenResultsOnce();
    void showOnConsole(std::string_view record);
    void appendToResults(std::string_view bytes);
    void writeWholeBlocks();
    void writeToResults(std::string_view bytes, Statement statement);
    void consoleWrite(std::string_view bytes);
    void readConsoleLine();

    int consoleFd_;
    int inputFd_;
    volatile std::sig_atomic_t consoleLineOpen_ = 0;
    int pushedBack_ = -1;  // a byte read after a CR that was not LF

    ConsoleSink consoleSink_{*this};
    ResultsSink resultsSink_{*this};
    RecordBuilder console_{consoleSink_};
    RecordBuilder results_{resultsSink_};
    RecordBuilder* current_ = &console_;

    int resultsFd_ = -1;
    std::string resultsName_;
    std::string replacementName_;  // the new file written in its place, if any
    bool resultsShortened_ = false;
    bool resultsReadOnly_ = false;  // opened for reading only
    std::string store_;  // its whole blocks go to the file whenever it is full
};

}  // namespace pelnar
