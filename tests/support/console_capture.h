#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "io/record_writer.h"
#include "runtime/run_end.h"
#include "support/memory_file.h"

namespace pelnar::testing {

// A record writer whose console is an in-memory file, for checking the exact
// console bytes of a fatal stop in process.
class StopCapture {
public:
    StopCapture() : writer_(console_.fd(), console_.fd()) {}

    RecordWriter& writer() { return writer_; }

    // Runs `work`, which must end with a fatal stop, then ends the process's
    // console as main would; returns every console byte.
    template <class Work>
    std::string stopOf(Work&& work) {
        bool stopped = false;
        try {
            work();
        } catch (const RunEnd& end) {
            stopped = true;
            EXPECT_EQ(end.exitStatus, rejectedInputStatus);
            EXPECT_EQ(end.report, "");
        }
        EXPECT_TRUE(stopped) << "the run did not stop";
        writer_.endOfProcess();
        return text();
    }

    std::string text() const { return console_.text(); }

private:
    MemoryFile console_;
    RecordWriter writer_;
};

// The console of a fatal stop whose message fits on one line.
inline std::string stopConsole(const std::string& message) {
    return message + "\r\nStop - Program terminated.\r\n\r\n";
}

}  // namespace pelnar::testing
