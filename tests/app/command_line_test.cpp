// pelnar with arguments, run as a process: help and version, usage errors, a
// case folder, the summary, read reports that name their line, the
// byte-order mark, and the account of --check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::ProcessResult;
using testing::runProgram;
using testing::TempDir;
using testing::workedExample;
using testing::workedExampleWith;

// Runs the pelnar executable with the temporary folder as its working directory. Relative
// arguments such as "case" therefore resolve inside that folder, and any file the run writes shows
// up in dir.names().
ProcessResult pelnarIn(const TempDir& dir, const std::vector<std::string>& arguments) {
    return runProgram(testing::pelnarExecutable(), dir.path(), arguments);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both help spellings must exit 0 with nothing on stderr. They must name each listed option and
// exit status, keep every line within 80 columns, and leave the working folder empty.
TEST(CommandLine, HelpAndVersionTouchNoFile) {
    for (const std::string option : {"--help", "-h"}) {
        // A fresh folder for each spelling, so a file left by the first run cannot go unnoticed in
        // the second.
        TempDir dir;
        const auto result = pelnarIn(dir, {option});
        EXPECT_EQ(result.status, 0) << option;
        EXPECT_EQ(result.err, "") << option;
        for (const char* part : {"Usage: pelnar [OPTIONS] [CASE]", "--check", "--quiet", "--strict", "--version",
                                 "--csv FILE", "--plot FILE", "--report FILE", "Exit statuses:",
                                 "  3  the input was rejected", "  4  --strict", "docs/input-and-results.md"}) {
            EXPECT_TRUE(contains(result.out, part)) << option << ": " << part;
        }
        // Every line fits a terminal of 80 columns.
        std::size_t start = 0;
        // Walks the output line by line. For "ab\ncd" the first pass finds '\n' at 2 and measures
        // 2, then sets start to 3. The second pass finds no newline, so std::min clamps end to the
        // size 5 and measures 2. Output ending in '\n' stops with start equal to the size.
        while (start < result.out.size()) {
            const auto end = std::min(result.out.find('\n', start), result.out.size());
            EXPECT_LE(end - start, 80U) << result.out.substr(start, end - start);
            start = end + 1;
        }
        // Help writes nothing, not even an empty results file.
        EXPECT_TRUE(dir.names().empty()) << option;
    }
    TempDir dir;
    const auto version = pelnarIn(dir, {"--version"});
    // Exact text, trailing newline included.
    EXPECT_EQ(version.out, "pelnar 1.0.0\n");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(dir.names().empty());
}

// A bad argument ends the run before any input is read. Stderr holds exactly one line pointing to
// --help, stdout is empty, the status is 2, and no results file appears.
TEST(CommandLine, UsageErrorsAreOneLineAndStatusTwo) {
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"--frobnicate"}, "pelnar: unknown option --frobnicate (see pelnar --help)\n"},
        {{"-x", "case"}, "pelnar: unknown option -x (see pelnar --help)\n"},
        {{"one", "two"}, "pelnar: a second case: two (see pelnar --help)\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // A readable input is present, so a results file would appear if the run went ahead; the
        // names check below shows it does not.
        dir.write("pelnarin.txt", workedExample);
        const auto result = pelnarIn(dir, c.arguments);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"pelnarin.txt"});
    }
}

// The summary of the worked example: the results line is printed first, then these figures, all in
// this order and precision.
const std::string workedSummary =
    "nodes: 101\n"
    "outlet temperature: 54.26153713\n"
    "heat to medium: 239388.0070\n"
    "largest surface temperature: 10.32648718\n"
    "mean coefficient: 5.082422\n"
    "modelled length: 1000.000000\n"
    "warnings: 0\n";

// The run happens in the case folder, as a run there without arguments
// would; the summary follows unless asked not to.
TEST(CommandLine, CaseFolderRunsThereWithASummary) {
    // The reference results come from an ordinary run of the same input. If that run gave none,
    // "no results" makes the file comparisons below fail rather than throw.
    const std::string results = testing::runPelnarOn(workedExample).results.value_or("no results");
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"case"}, "results: case/pelnarout.txt\n" + workedSummary},
        {{"case", "--quiet"}, ""},
        {{"-q", "case"}, ""},
    };
    // The quiet flag is accepted before or after the folder name. Results must land inside case,
    // and nothing may be written beside it.
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir.path() / "case");
        dir.write("case/pelnarin.txt", workedExample);
        const auto result = pelnarIn(dir, c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(dir.read("case/pelnarout.txt"), results);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"case"});
    }
    // Without a folder argument the current folder is the case, and -q still silences the summary.
    TempDir here;
    here.write("pelnarin.txt", workedExample);
    EXPECT_EQ(pelnarIn(here, {"-q"}).out, "");
    EXPECT_EQ(here.read("pelnarout.txt"), results);
}

// A missing input or folder gives status 1, one message on stderr, and creates nothing. --check
// fails the same way. A path ending in a file names only pelnarin.txt, not the TOML alternative,
// and a missing folder is reported before the file.
TEST(CommandLine, MissingInputIsReportedAndNotCreated) {
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"case"}, "pelnar: no pelnarin.txt or case.toml in case\n"},
        {{"--check", "case"}, "pelnar: no pelnarin.txt or case.toml in case\n"},
        {{"--check"}, "pelnar: no pelnarin.txt or case.toml in .\n"},
        {{"absent"}, "pelnar: no such folder: absent\n"},
        {{"absent/pelnarin.txt"}, "pelnar: no such folder: absent\n"},
        {{"case/pelnarin.txt"}, "pelnar: no pelnarin.txt in case\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir.path() / "case");
        const auto result = pelnarIn(dir, c.arguments);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"case"});
        // The existing case folder is left empty, so no output file was made on failure.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "case"));
    }
}

// With arguments, a read report is followed by where it happened, with the
// report's own line end; without them it is as it always was.
TEST(CommandLine, ReadReportsNameTheirLine) {
    // The line is 38 characters, then 60 spaces and "note", 102 in all. The location shows only
    // its first 70 characters, which end among the spaces, so "note" is cut.
    const std::string longLine = "12 'Water' 998.0 0.001 0.6 4180.0 0.0l" + std::string(60, ' ') + "note";
    const struct {
        std::string input;
        std::string report;
        std::string where;
    } cases[] = {
        {workedExampleWith(12, "12 'Water' 998.0 0.00x1 0.6 4180.0 0.01"), "F6103: READ(pelnarin.txt)\r\n- invalid REAL",
         "  at line 12 of ./pelnarin.txt: 12 'Water' 998.0 0.00x1 0.6 4180.0 0.01\r\n"},
        {workedExampleWith(12, longLine), "F6103: READ(pelnarin.txt)\r\n- invalid REAL",
         "  at line 12 of ./pelnarin.txt: " + longLine.substr(0, 70) + "\r\n"},
        {workedExampleWith(7, "7 1.0"), "F6101: READ(pelnarin.txt)\r\n- invalid INTEGER",
         "  at line 7 of ./pelnarin.txt: 7 1.0\r\n"},
        {workedExample.substr(0, workedExample.size() - 2), "F6501: READ(pelnarin.txt)\r\n- end of file encountered",
         "  at the end of ./pelnarin.txt\r\n"},
    };
    // Each input is run twice: bare, then with -q. Both must fail the same way, and only the run
    // with arguments adds the location and the --check hint.
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("pelnarin.txt", c.input);
        // The report is framed by CR LF on both sides. The location line below repeats that CR LF
        // ending rather than using '\n'.
        const std::string report = "\r\nrun-time error " + c.report + "\r\n";
        // With no arguments stderr is exactly the report, with no location and no hint.
        const auto bare = pelnarIn(dir, {});
        EXPECT_EQ(bare.err, report);
        const auto located = pelnarIn(dir, {"-q"});
        EXPECT_EQ(located.err, report + c.where +
                                   "pelnar: for the input as read and the figures of each step, run: pelnar --check\n");
        // A read report ends the run with status 1, the same status as a missing input.
        EXPECT_EQ(located.status, 1);
        EXPECT_EQ(located.out, "");
    }
}

// A UTF-8 byte-order mark at the start of the file is skipped, with or
// without arguments.
TEST(CommandLine, ByteOrderMarkIsSkipped) {
    const std::string results = testing::runPelnarOn(workedExample).results.value_or("no results");
    // Runs once with no arguments and once with -q, so both paths are covered.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
        TempDir dir;
        // EF BB BF is the UTF-8 encoding of the byte-order mark.
        dir.write("pelnarin.txt", "\xEF\xBB\xBF" + workedExample);
        const auto result = pelnarIn(dir, arguments);
        // On failure the stderr text is printed, to show what the mark caused.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(dir.read("pelnarout.txt"), results);
    }
}

// --check writes no file, and its account ends as the run would.
struct CheckCase {
    // Label printed with any failed expectation, to tell the cases apart.
    const char* what;
    std::string input;
    std::vector<std::string> expected;  // parts of the account, in order
    // Exit status --check must return: 0 for a normal end, 3 for a stop, 1 for a run-time report.
    int status;
};

TEST(CommandLine, CheckGivesAnAccountAndWritesNothing) {
    const auto tablesEndingAt = [](const std::string& end) {
        return std::vector<std::pair<int, std::string>>{
            {3, "3 20.0"}, {5, "5 0.1"}, {18, "18 0.0 10.0"}, {19, "19 " + end + " 10.0"}, {22, "22 " + end + " 0.5"}};
    };
    // Each case lists fragments of the account rather than its whole text. Unlisted lines may
    // change freely, while the listed ones must keep their wording and relative order.
    const CheckCase cases[] = {
        {"the worked example",
         workedExample,
         {"Check of ./pelnarin.txt (no file is written)\n\nline 1: bore = 0.1\n", "line 9: layer 1: name Steel, "
          "conductivity 45, thickness 0.006\n", "  inner Reynolds number: 127069.300\n", "  regime: turbulent\n",
          "  friction factor: 0.0195070723\n", "  outlet temperature: 54.2615371\n",
          "The run would end normally, with exit status 0: results for 101 nodes. 0 warnings, 0 advisories.\n"},
         0},
        {"a flow near the laminar limit",
         workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4180.0 0.0002"),
         {"  regime: turbulent\n", "advisory: line 12: the inner Reynolds number lies between 2000 and 4000",
          "advisory: line 12: turbulent flow outside the range of its correlation", "0 warnings, 3 advisories.\n"},
         0},
        {"a turbulent flow beyond the Prandtl range",
         workedExampleWith(12, "12 'Oil' 998.0 0.5 0.6 4180.0 0.5"),
         {"  inner Prandtl number: 3483.33325\n", "advisory: line 12: turbulent flow outside the range of its correlation"},
         0},
        {"long elements",
         workedExampleWith(5, "5 500.0"),
         {"  largest march step fraction: 0.0609", "advisory: a march step takes more than 5 %",
          "0 warnings, 1 advisory.\n"},
         0},
        {"a fit that misses its table",
         workedExampleWith(18, "18 500.0 20.0"),
         {"  ambient temperature fit, largest misfit: 6.66666698 at line 18\n",
          "advisory: line 18: ambient temperature fit misses its table by more than 5 % of the table's range at this "
          "row"},
         0},
        {"a pipe ending at the tables' end",
         workedExampleWith(tablesEndingAt("20.0")),
         {"advisory: node 200 lies at 20.000000000000014, past the last position 20 of the table of the ambient "
          "temperature fit by rounding"},
         0},
        {"a decimal comma",
         workedExampleWith(17, "17 0,0 10,0"),
         {"line 17: ambient temperature row 1: position 0, temperature 0\n  not read: 10,0\nwarning: line 17: the "
          "text after the values starts like a number"},
         0},
        {"a missing heading",
         testing::workedExampleWithout({16}),
         {"line 16: heading of the ambient tables\n  not read: 0.0 10.0\nwarning: line 16: this heading line holds "
          "numbers"},
         0},
        {"a pipe of one node",
         workedExampleWith(3, "3 5.0"),
         {"warning: line 5: the pipe length 5 is not a whole number of elements of 10: the model covers 0 and leaves "
          "out the last 5\n",
          "The run would end normally, with exit status 0: results for 1 node. 1 warning, 0 advisories.\n"},
         0},
        {"a stop",
         workedExampleWith(tablesEndingAt("10.0")),
         {"stop: Portion of pipeline out of medium. Check its layout\n  because: node 101 (10.1 along the pipe) lies at "
          "10.1 on the tables' axis, beyond the ambient temperature table, which spans 0 to 10; the tables must reach "
          "the pipe's far end\nThe run would end here, with exit status 3.\n"},
         3},
        {"a degree too high for its table",
         workedExampleWith(6, "6 3"),
         {"line 17: ambient temperature row 1 (counted, not read)\n", "line 20: end of the ambient temperature table\n",
          "stop: Polynomial degree overfits ambient temperature data\n  because: degree 3 of the ambient temperature "
          "fit with 3 rows; the degree must be below the number of rows\nThe run would end here, with exit status "
          "3.\n"},
         3},
        {"a read report",
         workedExampleWith(13, "13 'Seawater' 1025.0 0.00108 0.6 3990.0x"),
         {"line 12: conveyed fluid", "report: run-time error F6103: READ(pelnarin.txt) - invalid REAL\n  at line 13 "
          "of ./pelnarin.txt: 13 'Seawater' 1025.0 0.00108 0.6 3990.0x\nThe run would end here, with exit status 1.\n"},
         1},
        {"an arithmetic fault",
         workedExampleWith(9, "9 'Steel' 0.0 0.006"),
         {"line 11: end of the layer table\nreport: run-time error M6103: MATH - floating-point error: divide by "
          "zero\nThe run would end here, with exit status 1.\n"},
         1},
        {"the pause",
         workedExampleWith({{6, "6 1"}, {18, "18 0.0 10.0"}, {19, "19 0.0 10.0"}}),
         {"pause: singular matrix in ludcmp (the run would wait here for an answer; the check goes on as after an "
          "empty one)\nreport: run-time error M6103: MATH - floating-point error: divide by zero\n"},
         1},
    };
    // Every case runs with --check alone in a folder holding only the input. Afterwards the folder
    // must still hold only that input, whatever the status.
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("pelnarin.txt", c.input);
        const auto result = pelnarIn(dir, {"--check"});
        EXPECT_EQ(result.status, c.status) << c.what;
        // Ordered search: `from` moves past each match, so the parts must appear in the listed
        // order without overlapping. A missing part leaves `from` where it was, so the parts after
        // it are still checked.
        std::size_t from = 0;
        for (const std::string& part : c.expected) {
            const auto at = result.out.find(part, from);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << part << "\nin\n" << result.out;
            if (at != std::string::npos) from = at + part.size();
        }
        // --check must leave the folder as it found it, even for cases that end with status 1 or
        // 3.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"pelnarin.txt"}) << c.what;
    }
}

}  // namespace
}  // namespace pelnar
