#pragma once

#include <unistd.h>

#include <string_view>

#include "io/console_channel.h"
#include "io/pair_records.h"  // the records its users build away from the writer
#include "io/record_builder.h"
#include "io/results_channel.h"
#include "runtime/output_set.h"
#include "runtime/process_state.h"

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
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void openResults(std::string_view fileName) { results_.open(fileName); }
    // The results go to a stream that another owns (a run with arguments
    // writes them as one of its outputs); its failures are its own reports.
    void openResultsOn(OutputStream& stream) { results_.openOn(stream); }
    // Writes out what the results file still holds and closes it. Where the
    // results went to a new file beside it, the new file takes its name now;
    // if the writer is destroyed first, the results file stays as it was.
    // On a stream, the stream stays open.
    void closeResults() { results_.close(); }

    void beginWrite(Channel channel);
    void writeText(std::string_view text);
    void writeReal32(float value);
    void writeReal64(double value);
    void endWrite();
    // Appends records built away from the writer to the results file, as if
    // their write steps had been made here, in order.
    void writeResultsRecords(std::string_view records) { results_.takeRecords(records); }

    // Writes the stop text and ends the run with the rejected input's status.
    [[noreturn]] void stopRun() { console_.stopRun(); }
    // Shows the message and waits for one line from the console, which it
    // discards; then returns.
    void pauseRun(std::string_view message) { console_.pause(message); }

    // The CR LF still owed to the console when the process ends.
    void endOfProcess() { console_.endOfProcess(); }
    // The writer of a whole process keeps its console's state in the
    // process's (processState().console), where the arithmetic-fault trap
    // finds whether a line end is owed and where to write it.
    void keepConsoleStateIn(ConsoleState& console) { console_.keepStateIn(console); }

private:
    struct ConsoleSink final : RecordSink {
        explicit ConsoleSink(ConsoleChannel& channel) : console(channel) {}
        void takeRecord(std::string_view record) override { console.show(record); }
        ConsoleChannel& console;
    };
    struct ResultsSink final : RecordSink {
        explicit ResultsSink(ResultsChannel& channel) : results(channel) {}
        void takeRecord(std::string_view record) override;
        ResultsChannel& results;
    };

    ConsoleChannel console_;
    ResultsChannel results_;
    ConsoleSink consoleSink_{console_};
    ResultsSink resultsSink_{results_};
    RecordBuilder consoleRecords_{consoleSink_};
    RecordBuilder resultsRecords_{resultsSink_};
    RecordBuilder* current_ = &consoleRecords_;
};

}  // namespace pelnar
