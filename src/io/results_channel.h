#pragma once

#include <string>
#include <string_view>

#include "runtime/output_set.h"
#include "runtime/reports.h"
#include "runtime/temporary_file.h"

namespace pelnar {

// The results file as the record writer writes it: opened (a new file that
// takes its name once complete, where the file may be replaced so, in place
// otherwise), written through a store of whole 1024-byte blocks, and closed;
// or, in a run with arguments, a stream another owns. Failures end the run
// with the results file's reports, at the moments the block store gives.
class ResultsChannel {
public:
    ResultsChannel() = default;
    ~ResultsChannel();
    ResultsChannel(const ResultsChannel&) = delete;
    ResultsChannel& operator=(const ResultsChannel&) = delete;

    void open(std::string_view fileName);
    void openOn(OutputStream& stream);
    // The old content goes when the first write step begins.
    void shortenOnce();
    // Records built elsewhere, or one record's bytes, as write steps would
    // have written them.
    void takeRecords(std::string_view records);
    void append(std::string_view bytes);
    // Writes out what the store holds and closes the file; a new file takes
    // the results file's name now. On a stream, the stream stays open.
    void close();

private:
    bool openReplacement();
    void openInPlace();
    void writeWholeBlocks();
    void writeToFile(std::string_view bytes, Statement statement);

    int fd_ = -1;
    OutputStream* stream_ = nullptr;
    std::string name_;
    PendingFile replacement_;  // the new file written in its place, if any
    bool shortened_ = false;
    bool readOnly_ = false;  // opened for reading only
    std::string store_;      // its whole blocks go to the file whenever it is full
};

}  // namespace pelnar
