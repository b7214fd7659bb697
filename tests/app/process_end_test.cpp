// Every way a process ends, with its exact bytes on both channels and its
// exit status, driven through the same ending as pelnar itself.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/show_stop.h"
#include "io/record_writer.h"
#include "numeric/checked_math.h"
#include "support/process.h"

namespace pelnar {
namespace {

using testing::runForked;

// The closing line of every fatal stop on standard output, ending in CR LF as the expected bytes
// require; the cases below add one more CR LF after it.
const std::string stopText = "Stop - Program terminated.\r\n";
// A pause shows its message as one CR LF line on standard output, with nothing on standard error.
const std::string pauseText = "singular matrix in ludcmp\r\n";
// The message is 39 characters, 15 spaces, 4 tabs and 34 characters, 92 in all. The long-message
// case expects the first 79 on one line and the remaining 13, "ce parameters", on the next.
const std::string divergence = std::string("Divergence in internal friction factor.") + std::string(15, ' ') +
                               std::string(4, '\t') + "Check innermost surface parameters";

// These are volatile so each faulting operation below is done at run time in the child, and each
// result is stored, rather than folded away when compiled.
volatile double zero = 0.0;
volatile double huge = 1.0e308;
// 1.0e39 fits a double but lies beyond the largest float, so narrowing it to keptSingle overflows.
volatile double beyondSingle = 1.0e39;
volatile float keptSingle = 0.0F;
volatile double kept = 0.0;

// This pause is shared by several cases and by the test that types lines at it.
void pause(RecordWriter& writer) { writer.pauseRun("singular matrix in ludcmp"); }

// One way a run ends: the body run in a forked child, what is fed to its standard input
// (std::nullopt where the case gives none), and the exact bytes and status expected.
struct EndCase {
    const char* what;
    void (*run)(RecordWriter& writer);
    std::optional<std::string> input;
    std::string out;
    std::string err;
    int status;
};

TEST(ProcessEnd, EveryWayARunEndsHasItsExactBytesAndStatus) {
    // This guards the split expected in the long-message case: 92 = 79 + 13.
    ASSERT_EQ(divergence.size(), 92U);
    const EndCase cases[] = {
        {"normal", [](RecordWriter&) {}, std::nullopt, "", "", 0},
        {"fatal stop", [](RecordWriter& w) { showStop(w, "Error in inner flow parameters"); }, std::nullopt,
         "Error in inner flow parameters\r\n" + stopText + "\r\n", "", 3},
        {"fatal stop, long message", [](RecordWriter& w) { showStop(w, divergence); }, std::nullopt,
         divergence.substr(0, 79) + "\r\nce parameters\r\n" + stopText + "\r\n", "", 3},
        {"pause", pause, std::string("\n"), pauseText, "", 0},
        {"pause with CR LF", pause, std::string("\r\n"), pauseText, "", 0},
        {"pause at the end of input", pause, std::string(""), pauseText,
         "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n", 1},
        {"pause, then divide",
         [](RecordWriter& w) {
             // The pause's text must already be on standard output when the later fault reports on
             // standard error and ends with status 1.
             pause(w);
             kept = 1.0 / zero;
         },
         std::string("\n"), pauseText, testing::mathReportText("M6103", "floating-point error: divide by zero"), 1},
        // A console line is open when the fault strikes: the process still ends it.
        {"console record, then divide",
         [](RecordWriter& w) {
             w.beginWrite(Channel::Console);
             w.writeText("Error in inner flow parameters");
             w.endWrite();
             kept = 1.0 / zero;
         },
         std::nullopt, "Error in inner flow parameters\r\n", testing::mathReportText("M6103", "floating-point error: divide by zero"),
         1},
        {"divide", [](RecordWriter&) { kept = 1.0 / zero; }, std::nullopt, "",
         testing::mathReportText("M6103", "floating-point error: divide by zero"), 1},
        {"invalid", [](RecordWriter&) { kept = zero / zero; }, std::nullopt, "",
         testing::mathReportText("M6101", "floating-point error: invalid"), 1},
        {"overflow", [](RecordWriter&) { kept = huge * 10.0; }, std::nullopt, "",
         testing::mathReportText("M6104", "floating-point error: overflow"), 1},
        {"single-precision store", [](RecordWriter&) { keptSingle = static_cast<float>(beyondSingle); }, std::nullopt,
         "", testing::mathReportText("M6104", "floating-point error: overflow"), 1},
        {"sqrt domain", [](RecordWriter&) { kept = mathSqrt(-1.0); }, std::nullopt, "",
         testing::mathReportText("M6201", "sqrt: DOMAIN error"), 1},
        {"log domain", [](RecordWriter&) { kept = mathLog(-1.0); }, std::nullopt, "",
         testing::mathReportText("M6201", "log: DOMAIN error"), 1},
        {"log singularity", [](RecordWriter&) { kept = mathLog(zero); }, std::nullopt, "",
         testing::mathReportText("M6202", "log: SING error"), 1},
        {"log10 domain", [](RecordWriter&) { kept = mathLog10(-2.0); }, std::nullopt, "",
         testing::mathReportText("M6201", "log10: DOMAIN error"), 1},
        {"log10 singularity", [](RecordWriter&) { kept = mathLog10(zero); }, std::nullopt, "",
         testing::mathReportText("M6202", "log10: SING error"), 1},
        {"power domain", [](RecordWriter&) { kept = realPower(-8.0, 0.5); }, std::nullopt, "",
         testing::mathReportText("M6201", "**: DOMAIN error"), 1},
        {"power singularity", [](RecordWriter&) { kept = realPower(zero, -2.0); }, std::nullopt, "",
         testing::mathReportText("M6202", "**: SING error"), 1},
        {"power overflow", [](RecordWriter&) { kept = realPower(10.0, 400.0); }, std::nullopt, "",
         testing::mathReportText("M6203", "**: OVERFLOW error"), 1},
        {"negative base, integral power", [](RecordWriter&) { kept = realPower(-2.0, -2.0); }, std::nullopt, "", "",
         0},
    };
    // Each case runs in its own forked process, so an ending that stops the process leaves the
    // test running.
    for (const auto& c : cases) {
        const auto result = runForked(c.run, c.input);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
    }
}

// Whatever is typed at the pause only lets the run go on: no line is ever
// handed to a command interpreter.
TEST(ProcessEnd, PauseNeverRunsWhatWasTyped) {
    testing::TempDir dir;
    // The marker lies inside an empty temporary directory, so any file a shell might make there
    // shows up in its listing.
    const std::string marker = (dir.path() / "typed").string();
    // These lines cover a plain command, one with trailing blanks and CR LF, two commands joined
    // by a bare CR, and an ordinary answer.
    const std::vector<std::string> lines = {"touch " + marker + "\n", "touch " + marker + " \t \r\n",
                                            "touch " + marker + "\rtouch " + marker + "2\n", "x\n"};
    for (const std::string& line : lines) {
        const auto result = runForked(pause, line);
        EXPECT_EQ(result.out, pauseText) << line;
        EXPECT_EQ(result.err, "") << line;
        EXPECT_EQ(result.status, 0) << line;
        // An empty directory after each run shows that no line was executed.
        EXPECT_TRUE(dir.names().empty()) << line;
    }
}

}  // namespace
}  // namespace pelnar
