#pragma once

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include "io/pair_records.h"  // the records its users build away from the writer
#include "io/record_builder.h"
#include "runtime/output_set.h"
#include "runtime/process_state.h"
#include "runtime/reports.h"
#include "runtime/temporary_file.h"

namespace pelnar {

enum class Channel { Console, Results };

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
    // The results go to a stream that another owns (a run with arguments
    // writes them as one of its outputs); its failures are its own reports.
    void openResultsOn(OutputStream& stream);
    // Writes out what the results file still holds and closes it. Where the
    // results went to a new file beside it, the new file takes its name now;
    // if the writer is destroyed first, the results file stays as it was.
    // On a stream, the stream stays open.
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
    // The writer of a whole process keeps its console's state in the
    // process's (processState().console), where the arithmetic-fault trap
    // finds whether a line end is owed and where to write it.
    void keepConsoleStateIn(ConsoleState& console);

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
    void shortenResultsOnce();
    void showOnConsole(std::string_view record);
    void appendToResults(std::string_view bytes);
    void writeWholeBlocks();
    void writeToResults(std::string_view bytes, Statement statement);
    void consoleWrite(std::string_view bytes);
    void readConsoleLine();

    int consoleFd_;
    int inputFd_;
    ConsoleState ownConsole_;  // until the process's takes its place
    ConsoleState* consoleState_ = &ownConsole_;
    int pushedBack_ = -1;  // a byte read after a CR that was not LF

    ConsoleSink consoleSink_{*this};
    ResultsSink resultsSink_{*this};
    RecordBuilder console_{consoleSink_};
    RecordBuilder results_{resultsSink_};
    RecordBuilder* current_ = &console_;

    int resultsFd_ = -1;
    OutputStream* resultsStream_ = nullptr;
    std::string resultsName_;
    PendingFile replacement_;  // the new file written in its place, if any
    bool resultsShortened_ = false;
    bool resultsReadOnly_ = false;  // opened for reading only
    std::string store_;  // its whole blocks go to the file whenever it is full
};

}  // namespace pelnar
