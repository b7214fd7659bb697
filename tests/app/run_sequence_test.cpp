/*
 * Checks how a run begins: formPi's single-precision value, and how a run ends when pelnarin.txt
 * is empty, cut short, malformed, absent or a directory. Each of those ends with status 1, a
 * run-time error report on standard error and nothing on standard output.
 */
#include "app/run_sequence.h"

#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"

namespace pelnar {
namespace {

using testing::PelnarRun;
using testing::runPelnarOn;

// 0x40490FDB is the float nearest pi; widened exactly to double it reads 3.1415927410125732.
TEST(RunSequence, PiIsTheSinglePrecisionValue) {
    const float pi = formPi();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pi), 0x40490FDBU);
    EXPECT_EQ(static_cast<double>(pi), 3.1415927410125732);
}

// Expected standard error of a failed read; only the error number and its message change from case
// to case.
std::string readReport(const std::string& number, const std::string& message) {
    return "\r\nrun-time error " + number + ": READ(pelnarin.txt)\r\n- " + message + "\r\n";
}

// An input the reader cannot take ends the run with its report, nothing on
// standard output and no results file.
TEST(RunSequence, UnreadableInputEndsWithItsReport) {
    const struct {
        const char* input;
        std::string report;
    } cases[] = {
        {"", readReport("F6501", "end of file encountered")},
        {"1 0.1\n2 4.5E-5\n3 1000.0\n4 0.0\n", readReport("F6501", "end of file encountered")},
        {"1 0.1x\n", readReport("F6103", "invalid REAL")},
        {"1.0 0.1\n", readReport("F6101", "invalid INTEGER")},
        {"1 '0.1'\n", readReport("F6504", "invalid number in input")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const PelnarRun run = runPelnarOn(c.input);
        EXPECT_EQ(run.result.err, c.report);
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.result.status, 1);
        // A failed read leaves no results file at all.
        EXPECT_FALSE(run.results.has_value());
    }
}

// The program creates the missing input as an empty file and then reports it just as it does an
// empty input.
TEST(RunSequence, MissingInputIsLeftBehindEmpty) {
    testing::TempDir dir;
    const testing::ProcessResult result = testing::runProgram(testing::pelnarExecutable(), dir.path());
    EXPECT_EQ(result.err, "\r\nrun-time error F6501: READ(pelnarin.txt)\r\n- end of file encountered\r\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
    ASSERT_TRUE(dir.exists("pelnarin.txt"));
    EXPECT_EQ(dir.read("pelnarin.txt"), "");
    EXPECT_FALSE(dir.exists("pelnarout.txt"));
}

TEST(RunSequence, InputThatIsADirectory) {
    testing::TempDir dir;
    // A directory in the input's place fails at OPEN, with report F6414, before any read.
    ASSERT_EQ(::mkdir((dir.path() / "pelnarin.txt").c_str(), 0755), 0);
    const testing::ProcessResult result = testing::runProgram(testing::pelnarExecutable(), dir.path());
    EXPECT_EQ(result.err, "\r\nrun-time error F6414: OPEN(pelnarin.txt)\r\n- access not allowed\r\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace pelnar
