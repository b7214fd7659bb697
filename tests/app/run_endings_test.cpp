// Every way a whole run of pelnar ends on a variant of the worked example:
// the console and report bytes, the exit status, and an earlier results file
// that every early end leaves byte-identical.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::earlierResults;
using testing::runPelnarOverEarlierResults;
using testing::workedExample;
using testing::workedExampleWith;

// Console bytes of a run that stops on a message: the message, CR LF, the stop line, then one
// empty CR LF line, so stopConsole("Error in inner flow parameters") ends "parameters\r\nStop -
// Program terminated.\r\n\r\n". Every case that uses it also expects empty standard error and
// status 3.
std::string stopConsole(const std::string& message) {
    return message + "\r\nStop - Program terminated.\r\n\r\n";
}

// Standard-error report of an arithmetic trap on division by zero, shared by the cases that end
// with status 1 and nothing on standard output.
const std::string divideByZero = testing::mathReportText("M6103", "floating-point error: divide by zero");
// Shared by the two cases whose march steps would carry the fluid past the medium's temperature;
// both stop with status 3.
const std::string unstableMarch = "Temperature march unstable. Shorten the elements or check the fluid data";

// One way a run ends: the input text, the exact standard output and standard error it must give,
// and its exit status.
struct EndCase {
    const char* what;
    std::string input;
    std::string out;
    std::string err;
    int status;
    // Left empty by every case but the singular-matrix one, which passes a single newline.
    std::string answer = {};  // standard input for a pause
};

// Every case runs in a folder that already holds a results file, and output, error, status and
// that file are all checked, so a case passes only if its early end leaves the earlier results
// byte for byte.
TEST(RunEndings, EveryEarlyEndHasItsBytesAndLeavesEarlierResultsAlone) {
    // 39 characters, 15 spaces, four tabs and 34 more make 92; the run shows the first 79, then
    // the last 13, "ce parameters", on a line of their own before the stop line, which is why that
    // case builds its output from substr(0, 79) and not from stopConsole.
    const std::string divergence = "Divergence in internal friction factor." + std::string(15, ' ') + "\t\t\t\t" +
                                   "Check innermost surface parameters";
    // A temperature table whose fit overflows single precision: 10000^10.
    const std::vector<std::pair<int, std::string>> wideTable = {
        {6, "6 5"}, {17, "17 0.0 10.0\n17 2000.0 10.0\n17 4000.0 10.0\n17 6000.0 10.0\n17 8000.0 10.0"},
        {18, "18 10000.0 10.0"}, {19, "19 500.0 10.0"}};
    // Each case changes one or a few numbered lines of the worked example. Degree 3 alone, and
    // degree 3 with velocity degree 2, both report the temperature data, so that check runs first.
    // wideTable asks for degree 5 over positions up to 10000, and 10000^10 = 1e40 lies beyond
    // single precision's largest finite value, about 3.4e38.
    const EndCase cases[] = {
        {"no flow", workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4180.0 0.0"),
         stopConsole("Error in inner flow parameters"), "", 3},
        {"negative flow", workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4180.0 -0.01"),
         stopConsole("Error in inner flow parameters"), "", 3},
        {"friction factor diverging",
         workedExampleWith({{1, "1 1.0"}, {2, "2 -4.76e-7"}, {12, "12 'Water' 75000000.0 1.0 0.6 4180.0 3.1415927410125732"}}),
         divergence.substr(0, 79) + "\r\nce parameters\r\nStop - Program terminated.\r\n\r\n", "", 3},
        {"beyond the turbulent range", workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4180.0 1.0"),
         stopConsole("Inner flow is out of Nusselt Number valid range"), "", 3},
        {"temperature degree overfits", workedExampleWith({{6, "6 3"}}),
         stopConsole("Polynomial degree overfits ambient temperature data"), "", 3},
        {"both degrees overfit: the temperature check comes first", workedExampleWith({{6, "6 3"}, {7, "7 2"}}),
         stopConsole("Polynomial degree overfits ambient temperature data"), "", 3},
        {"velocity degree overfits", workedExampleWith({{7, "7 2"}}), stopConsole("Polynomial degree overfits velocity data"),
         "", 3},
        {"negative temperature degree", workedExampleWith({{6, "6 -1"}}),
         stopConsole("Negative polynomial degree for ambient temperature data"), "", 3},
        {"negative velocity degree", workedExampleWith({{7, "7 -1"}}),
         stopConsole("Negative polynomial degree for velocity data"), "", 3},
        {"pipe beyond the temperature table", workedExampleWith({{3, "3 1010.0"}}),
         stopConsole("Portion of pipeline out of medium. Check its layout"), "", 3},
        {"pipe beyond the velocity table", workedExampleWith({{3, "3 1010.0"}, {19, "19 2000.0 10.0"}}),
         stopConsole("Portion of pipeline out of medium. Check its layout"), "", 3},
        {"no velocity", workedExampleWith({{21, "21 0.0 0.0"}, {22, "22 1000.0 0.0"}}),
         stopConsole("Outer flow is stagnant and no forced convection"), "", 3},
        {"a fitted velocity that dips below zero", workedExampleWith({{7, "7 1"}, {22, "22 1000.0 -0.5"}}),
         stopConsole("Outer flow is stagnant and no forced convection"), "", 3},
        {"element count beyond 32 bits", workedExampleWith({{5, "5 1.0e-7"}, {3, "3 1000.0"}}),
         stopConsole("Number of elements out of range. Check pipe and element lengths"), "", 3},
        {"element count of minus one", workedExampleWith({{3, "3 -10.0"}}),
         stopConsole("Number of elements out of range. Check pipe and element lengths"), "", 3},
        // Steps that would carry the fluid past the medium's temperature.
        {"a flow so small that the march overshoots", workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4180.0 0.000005"),
         stopConsole(unstableMarch), "", 3},
        {"zero specific heat in laminar flow", workedExampleWith(12, "12 'Oil' 998.0 0.1 0.6 0.0 0.01"),
         stopConsole(unstableMarch), "", 3},
        {"zero layer conductivity", workedExampleWith(9, "9 'Steel' 0.0 0.006"), "", divideByZero, 1},
        {"zero element length", workedExampleWith({{5, "5 0.0"}}), "", divideByZero, 1},
        {"zero pipe and element length", workedExampleWith({{3, "3 0.0"}, {5, "5 0.0"}}), "",
         testing::mathReportText("M6101", "floating-point error: invalid"), 1},
        {"zero specific heat", workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 0.0 0.01"), "", divideByZero, 1},
        {"zero outer conductivity", workedExampleWith(13, "13 'Seawater' 1025.0 0.00108 0.0 3990.0"), "",
         divideByZero, 1},
        {"all table positions zero with degree 1", workedExampleWith({{6, "6 1"}, {18, "18 0.0 10.0"}, {19, "19 0.0 10.0"}}),
         "singular matrix in ludcmp\r\n", divideByZero, 1, "\n"},
        {"single-precision sum overflow in the fit", workedExampleWith(wideTable), "",
         testing::mathReportText("M6104", "floating-point error: overflow"), 1},
        // The last node's location, 3 x 5.99e307, lies beyond the double
        // range: the overflow comes before the results file is opened. A
        // coating that barely conducts keeps the march's steps stable over
        // such elements.
        {"last location beyond the double range",
         workedExampleWith({{3, "3 1.7976931348623157e308"}, {4, "4 60.0"}, {5, "5 5.992310449541053e+307"},
                            {10, "10 'Coating' 1e-305 0.02"}, {15, "15 10.0"}, {19, "19 1.0e308 10.0"},
                            {22, "22 1.0e308 0.5"}}),
         "", testing::mathReportText("M6104", "floating-point error: overflow"), 1},
        {"input ending inside the velocity table", workedExample.substr(0, workedExample.size() - 2), "",
         "\r\nrun-time error F6501: READ(pelnarin.txt)\r\n- end of file encountered\r\n", 1},
    };
    // Every check carries c.what, so a failure names its case.
    for (const auto& c : cases) {
        const auto run = runPelnarOverEarlierResults(c.input, c.answer);
        EXPECT_EQ(run.result.out, c.out) << c.what;
        EXPECT_EQ(run.result.err, c.err) << c.what;
        EXPECT_EQ(run.result.status, c.status) << c.what;
        // No early end may create, shorten or rewrite the results file: the comparison is with the
        // exact earlier bytes, not with the file's mere presence.
        EXPECT_EQ(run.results, earlierResults) << c.what;
    }
}

}  // namespace
}  // namespace pelnar
