// Every way a process ends, with its exact bytes on both channels and its
// exit status, driven through the same ending as pelnar itself.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/process.h"

namespace pelnar {
namespace {

using testing::faultDriverExecutable;
using testing::runProgram;
using testing::TempDir;

struct EndCase {
    const char* path;
    std::optional<std::string> input;
    std::string out;
    std::string err;
    int status;
};

std::string mathReport(const std::string& number, const std::string& message) {
    return "\r\nrun-time error " + number + ": MATH\r\n- " + message + "\r\n";
}

const std::string stopText = "Stop - Program terminated.\r\n";
const std::string pauseText = "singular matrix in ludcmp\r\n";

TEST(ProcessEnd, EveryWayARunEndsHasItsExactBytesAndStatus) {
    const std::string divergence = std::string("Divergence in internal friction factor.") + std::string(15, ' ') +
                                   std::string(4, '\t') + "Check innermost surface parameters";
    ASSERT_EQ(divergence.size(), 92U);
    const EndCase cases[] = {
        {"normal", std::nullopt, "", "", 0},
        {"fatal-short", std::nullopt, "Error in inner flow parameters\r\n" + stopText + "\r\n", "", 3},
        {"fatal-long", std::nullopt, divergence.substr(0, 79) + "\r\nce parameters\r\n" + stopText + "\r\n", "", 3},
        {"pause", std::string("\n"), pauseText, "", 0},
        {"pause", std::string("\r\n"), pauseText, "", 0},
        {"pause", std::string(""), pauseText, "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n", 1},
        {"pause-then-divide", std::string("\n"), pauseText, mathReport("M6103", "floating-point error: divide by zero"), 1},
        // A console line is open when the fault strikes: the process still ends it.
        {"fatal-then-divide", std::nullopt, "Error in inner flow parameters\r\n",
         mathReport("M6103", "floating-point error: divide by zero"), 1},
        {"divide", std::nullopt, "", mathReport("M6103", "floating-point error: divide by zero"), 1},
        {"invalid", std::nullopt, "", mathReport("M6101", "floating-point error: invalid"), 1},
        {"overflow", std::nullopt, "", mathReport("M6104", "floating-point error: overflow"), 1},
        {"real32-store", std::nullopt, "", mathReport("M6104", "floating-point error: overflow"), 1},
        {"sqrt-domain", std::nullopt, "", mathReport("M6201", "sqrt: DOMAIN error"), 1},
        {"log-domain", std::nullopt, "", mathReport("M6201", "log: DOMAIN error"), 1},
        {"log-sing", std::nullopt, "", mathReport("M6202", "log: SING error"), 1},
        {"log10-domain", std::nullopt, "", mathReport("M6201", "log10: DOMAIN error"), 1},
        {"log10-sing", std::nullopt, "", mathReport("M6202", "log10: SING error"), 1},
        {"power-domain", std::nullopt, "", mathReport("M6201", "**: DOMAIN error"), 1},
        {"power-sing", std::nullopt, "", mathReport("M6202", "**: SING error"), 1},
        {"power-overflow", std::nullopt, "", mathReport("M6203", "**: OVERFLOW error"), 1},
        {"power-negative-integral", std::nullopt, "", "", 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto result = runProgram(faultDriverExecutable(), dir.path(), {c.path}, c.input);
        EXPECT_EQ(result.out, c.out) << c.path;
        EXPECT_EQ(result.err, c.err) << c.path;
        EXPECT_EQ(result.status, c.status) << c.path;
    }
}

// Whatever is typed at the pause only lets the run go on: no line is ever
// handed to a command interpreter.
TEST(ProcessEnd, PauseNeverRunsWhatWasTyped) {
    TempDir dir;
    for (const std::string line : {"touch typed\n", "touch typed \t \r\n", "touch typed\rtouch next\n", "x\n"}) {
        const auto result = runProgram(faultDriverExecutable(), dir.path(), {"pause"}, line);
        EXPECT_EQ(result.out, pauseText) << line;
        EXPECT_EQ(result.err, "") << line;
        EXPECT_EQ(result.status, 0) << line;
        EXPECT_FALSE(dir.exists("typed")) << line;
        EXPECT_FALSE(dir.exists("next")) << line;
    }
}

}  // namespace
}  // namespace pelnar
