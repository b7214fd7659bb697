#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/record_writer.h"

namespace pelnar::testing {

// A RecordWriter whose console is a pipe the test reads back and whose pause
// reads its line from a pipe holding `input`.
class PipedConsole {
public:
    explicit PipedConsole(const std::string& input = "\r\n");
    ~PipedConsole();
    PipedConsole(const PipedConsole&) = delete;
    PipedConsole& operator=(const PipedConsole&) = delete;

    RecordWriter& writer() { return *writer_; }
    // Everything written to the console so far.
    std::string consoleBytes();

private:
    int console_[2] = {-1, -1};
    int input_[2] = {-1, -1};
    std::string seen_;
    RecordWriter* writer_ = nullptr;
};

// What a whole process ending showed: the console, standard error and the
// exit status.
struct ForkedRun {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs `run` in a child process through the same process ending as the
// program (traps armed, reports, owed line end), with `input` on standard
// input.
ForkedRun runForked(void (*run)(RecordWriter& writer), const std::string& input = "\r\n");

// Exact comparison of doubles by their bits, so that -0.0 and 0.0 differ.
std::uint64_t bitsOf(double value);
std::vector<std::uint64_t> bitsOf(const std::vector<double>& values);

}  // namespace pelnar::testing
