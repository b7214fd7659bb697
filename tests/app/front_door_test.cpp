// What a run with arguments tells its user, run as a process: likely
// mistakes in the input on standard error in every run and counted in the
// summary; --strict; the figures behind every stop; option errors that name
// the right thing; inputs that are not text pelnar can read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/case_dir.h"
#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::CaseDir;
using testing::workedExample;
using testing::workedExampleWith;

// Holds when `part` occurs anywhere in `text`; an empty `part` always holds. It is used where
// standard output or error carries more than the one line a case pins down.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The worked example with record 12 replaced, so that its specific heat reads 4.18 instead of
// 4180.0, a value in kJ/(kg·K). It is the one likely mistake that several tests below share.
const std::string kilojoules = workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4.18 0.01");
// The whole of standard error for a plain run on `kilojoules`, compared exactly in two places, so
// its closing newline counts. The --strict test appends its own line to it.
const std::string kilojoulesWarning =
    "warning: line 12: conveyed fluid: specific heat 4.18 lies outside the range of real fluids, 100 to 20000 "
    "J/(kg·K): a specific heat in kJ/(kg·K), which is 1000 times the value in J/(kg·K)?\n";

// The five situations a user trial met, each of which used to come back as a
// plausible number with exit status 0 or a stop that did not say why.
TEST(FrontDoor, TheTrialsMistakesAreNamed) {
    // Each case pairs an input with one line expected somewhere in standard error and with the
    // exit status. Status 3 is a stop; 0 is a run that finishes with a warning.
    const struct {
        const char* what;
        std::string input;
        std::string err;  // a line of standard error
        int status;
    } cases[] = {
        {"a specific heat in kJ", kilojoules, kilojoulesWarning, 0},
        {"a decimal comma in a velocity row", workedExampleWith(22, "22 1000.0 0,5"),
         "warning: line 22: the text after the values starts like a number: a decimal comma (write 0.5, not 0,5) or "
         "a value too many?\n",
         0},
        {"a missing heading line", testing::workedExampleWithout({8}),
         "warning: line 8: this heading line holds numbers: a heading line may be missing, and the record after it "
         "taken as the heading and lost\n",
         0},
        {"a pipe shortened by its elements", workedExampleWith({{3, "3 150.0"}, {5, "5 40.0"}}),
         "warning: line 5: the pipe length 150 is not a whole number of elements of 40: the model covers 120 and "
         "leaves out the last 30\n",
         0},
        {"a flow in m3/h", workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4180.0 36.0"),
         "pelnar: stopped because inner Reynolds number 4.57449e+08, above 5000000, the top of the turbulent "
         "correlation's range (2300 to 5000000); inner Prandtl number 6.96667 (see pelnar --check case)\n",
         3},
    };
    // Each case gets its own CaseDir, so results written by one case cannot be read by the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CaseDir dir(c.input);
        const auto result = dir.run({"case"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(contains(result.err, c.err)) << result.err;
        // Only a run that finishes prints the summary. The stopped case (status 3) has none, and
        // each finishing case holds exactly one mistake, hence the count of 1.
        if (c.status == 0) {
            EXPECT_TRUE(contains(result.out, "\nwarnings: 1\n")) << result.out;
        }
    }
}

// Warnings go to standard error in every run with arguments, -q included,
// and the summary counts them after the modelled length.
TEST(FrontDoor, WarningsInEveryRunAndInTheSummary) {
    const CaseDir dir(kilojoules);
    const auto result = dir.run({"case"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kilojoulesWarning);
    // The warning count is expected on the line right after the modelled length, with nothing
    // between them.
    EXPECT_TRUE(contains(result.out, "mean coefficient: 3.399838\nmodelled length: 1000.000000\nwarnings: 1\n"))
        << result.out;
    // -q empties standard output but leaves the warning on standard error byte for byte.
    const auto quiet = dir.run({"-q", "case"});
    EXPECT_EQ(quiet.err, kilojoulesWarning);
    EXPECT_EQ(quiet.out, "");
    // The sheet lists it next to the results, with its line.
    ASSERT_EQ(dir.run({"-q", "case", "--report", "sheet.html"}).status, 0);
    const std::string sheet = dir.read("sheet.html");
    const auto warnings = sheet.find("<h2>Warnings</h2>");
    ASSERT_NE(warnings, std::string::npos);
    // The Warnings heading must come before the profile plot's heading in the sheet.
    EXPECT_LT(warnings, sheet.find("<h2>Profile plot</h2>"));
    // The search starts at the Warnings heading, so a match elsewhere earlier in the sheet does
    // not count.
    EXPECT_NE(sheet.find("<li>line 12: conveyed fluid: specific heat 4.18", warnings), std::string::npos);
}

// --strict: a likely mistake writes no file and ends with exit status 4; a
// stop or a report goes before it.
TEST(FrontDoor, StrictMakesAMistakeFatal) {
    // Status 4 is the --strict refusal. A stop (3) or a report of an unreadable input (1) in the
    // same run takes its place, so those cases expect the earlier status.
    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"a mistake", kilojoules, {"--strict", "case", "--csv", "out.csv"}, 4},
        {"no mistake", workedExample, {"--strict", "-q", "case", "--csv", "out.csv"}, 0},
        {"a mistake and a stop", workedExampleWith({{3, "3 1010.0"}, {12, "12 'Water' 998.0 0.001 0.6 4.18 0.01"}}),
         {"--strict", "case"}, 3},
        {"a mistake and a read report", workedExampleWith({{13, "13 'Sea' 1025.0 0.00108 0.6 x"}, {12, "12 'Water' "
                                                                                                "998.0 0.001 0.6 4.18 0.01"}}),
         {"--strict", "case"}, 1},
        {"a check with a mistake", kilojoules, {"--check", "--strict", "case"}, 4},
        {"a check without", workedExample, {"--check", "--strict", "case"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CaseDir dir(c.input);
        const auto result = dir.run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        // Files exist only after status 0 in a run that is not --check. Examples: "no mistake"
        // gives 0 with first argument --strict, so the files are written; "a check without" gives
        // 0 with first argument --check, so nothing is written. This relies on --check coming
        // first in every check case.
        const bool written = c.status == 0 && c.arguments.front() != "--check";
        // Both the results file and the CSV are checked, so --strict must hold back every output,
        // not only the one named.
        EXPECT_EQ(std::filesystem::exists(dir.path("case/pelnarout.txt")), written);
        EXPECT_EQ(std::filesystem::exists(dir.path("out.csv")), written);
    }
    const CaseDir dir(kilojoules);
    const auto strict = dir.run({"--strict", "case"});
    // Under --strict the warning still comes first, then the refusal; standard output stays empty,
    // with no summary.
    EXPECT_EQ(strict.err, kilojoulesWarning + "pelnar: --strict: the input holds 1 warning; no file was written\n");
    EXPECT_EQ(strict.out, "");
    const auto checked = dir.run({"--check", "--strict", "case"});
    // 101 nodes follow from the worked example's 1000 m pipe in elements of 10: 100 elements, and
    // one node more than elements.
    EXPECT_TRUE(contains(checked.out, "\nThe run would compute results for 101 nodes, but with --strict it ends with "
                                      "exit status 4 and writes no file: 1 warning, "))
        << checked.out;
}

// No example and no validation case holds a likely mistake.
TEST(FrontDoor, NoMistakeInAnyExampleOrValidationCase) {
    std::vector<std::filesystem::path> cases;
    for (const char* folder : {"examples", "validation/cases"}) {
        for (const auto& entry : std::filesystem::directory_iterator(testing::sourcePath(folder))) {
            if (std::filesystem::exists(entry.path() / "pelnarin.txt")) cases.push_back(entry.path());
        }
    }
    // The lower bound keeps the loop from passing with no cases at all if the folders are moved or
    // emptied.
    ASSERT_GE(cases.size(), 15U);
    for (const auto& path : cases) {
        SCOPED_TRACE(path.string());
        // The input is copied into a fresh CaseDir, so the runs write no results into the source
        // tree.
        const CaseDir dir(testing::readFile(path / "pelnarin.txt"));
        const auto result = dir.run({"--check", "case"});
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(contains(result.out, " 0 warnings, ")) << result.out;
        EXPECT_FALSE(contains(result.out, "\nwarning:")) << result.out;
        const auto run = dir.run({"case"});
        // A plain run on a clean case must leave standard error wholly empty.
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(contains(run.out, "\nwarnings: 0\n"));
    }
}

// Every stop says why: in --check after the stop's message, and in a run on
// standard error, the console's bytes as they always were.
TEST(FrontDoor, StopsSayWhy) {
    // `message` is the console text of the stop as it has always read; `because` is the added
    // reason. Example: a flow of 5.0 gives a Reynolds number of 5 × 998 × 4 / (0.1 × 0.001 × π) ≈
    // 6.35347e+07.
    const struct {
        const char* message;
        std::string input;
        std::string because;
    } cases[] = {
        {"Number of elements out of range. Check pipe and element lengths", workedExampleWith(5, "5 -10.0"),
         "pipe length 1000 / element length -10 = -100 elements; the count must lie from 0 to 2147483647"},
        {"Error in inner flow parameters", workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4180.0 0.0"),
         "inner Reynolds number 0 (flow rate x density x 4 / (bore x viscosity x pi)); it must be above 0"},
        {"Inner flow is out of Nusselt Number valid range",
         workedExampleWith(12, "12 'Water' 998.0 0.001 0.6 4180.0 5.0"),
         "inner Reynolds number 6.35347e+07, above 5000000, the top of the turbulent correlation's range"},
        {"Negative polynomial degree for ambient temperature data", workedExampleWith(6, "6 -1"),
         "degree -1 of the ambient temperature fit; a degree must be 0 or more"},
        {"Polynomial degree overfits ambient temperature data", workedExampleWith(6, "6 3"),
         "degree 3 of the ambient temperature fit with 3 rows; the degree must be below the number of rows"},
        {"Negative polynomial degree for velocity data", workedExampleWith(7, "7 -2"),
         "degree -2 of the ambient velocity fit; a degree must be 0 or more"},
        {"Polynomial degree overfits velocity data", workedExampleWith(7, "7 2"),
         "degree 2 of the ambient velocity fit with 2 rows; the degree must be below the number of rows"},
        {"Portion of pipeline out of medium. Check its layout", workedExampleWith(22, "22 900.0 0.5"),
         "node 91 (910 along the pipe) lies at 910 on the tables' axis, beyond the ambient velocity table, which "
         "spans 0 to 900; the tables must reach the pipe's far end"},
        {"Outer flow is stagnant and no forced convection", workedExampleWith({{7, "7 1"}, {22, "22 1000.0 0.0"}}),
         "node 100 (1000 along the pipe): ambient velocity 0, outer Reynolds number 0"},
        {"Temperature march unstable. Shorten the elements or check the fluid data",
         workedExampleWith({{5, "5 1000.0"}, {12, "12 'Water' 998.0 0.001 0.6 4180.0 0.0001"}}),
         "the step from node 0 (0 along the pipe) has the denominator 0.14137, below 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const CaseDir dir(c.input);
        const auto checked = dir.run({"--check", "case"});
        // Both modes end with status 3, the status of a stop.
        EXPECT_EQ(checked.status, 3);
        // In --check the reason follows the stop line on its own indented line.
        EXPECT_TRUE(contains(checked.out, "stop: " + std::string(c.message) + "\n  because: " + c.because))
            << checked.out;
        const auto run = dir.run({"case"});
        EXPECT_EQ(run.status, 3);
        // A plain run keeps the console text at the start of standard output and puts the reason
        // on standard error, ending with the pointer to --check.
        EXPECT_TRUE(run.out.starts_with(c.message)) << run.out;
        EXPECT_TRUE(contains(run.err, "pelnar: stopped because " + c.because)) << run.err;
        EXPECT_TRUE(run.err.ends_with(" (see pelnar --check case)\n")) << run.err;
    }
}

// A report of the input or an arithmetic fault points at --check.
TEST(FrontDoor, ReportsPointAtTheCheck) {
    const std::string hint = "pelnar: for the input as read and the figures of each step, run: pelnar --check case\n";
    for (const std::string& input :
         {workedExampleWith(9, "9 'Steel' 0.0 0.006"), workedExampleWith(12, "12 'Water' 998.0 0.00x1 0.6 4180 0.01")}) {
        const CaseDir dir(input);
        const auto result = dir.run({"case"});
        EXPECT_EQ(result.status, 1);
        // The hint must be the last line of standard error, after whatever report comes before it.
        EXPECT_TRUE(result.err.ends_with(hint)) << result.err;
    }
}

TEST(FrontDoor, OptionErrorsNameTheRightThing) {
    // Usage errors end with status 2 and point at --help. A folder that is missing or holds no
    // input ends with status 1 and no pointer.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
        int status;
    } cases[] = {
        {{"--csv", "--plot", "p.svg", "case"},
         "pelnar: --csv needs a file name, got --plot (a file whose name starts with - is written ./--plot) (see "
         "pelnar --help)\n",
         2},
        {{"--csv", "-", "--csv", "x.csv", "case"}, "pelnar: --csv is given more than once (see pelnar --help)\n", 2},
        {{"case", "--report"}, "pelnar: option --report needs a value (see pelnar --help)\n", 2},
        {{"case", "other"}, "pelnar: a second case: other (see pelnar --help)\n", 2},
        {{"--", "case", "--odd"}, "pelnar: a second case: --odd (see pelnar --help)\n", 2},
        {{"nosuch"}, "pelnar: no such folder: nosuch\n", 1},
        {{"nosuch/pelnarin.txt"}, "pelnar: no such folder: nosuch\n", 1},
        {{"empty"}, "pelnar: no pelnarin.txt or case.toml in empty\n", 1},
        {{"case/notes.txt"},
         "pelnar: case/notes.txt is not a folder, a case file (NAME.toml) or a pelnarin.txt (see pelnar --help)\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        // Every case gets a stray text file and an empty folder, so the path cases find something
        // that is not an input.
        const CaseDir dir(workedExample);
        dir.write("case/notes.txt", "notes");
        std::filesystem::create_directory(dir.path("empty"));
        const auto result = dir.run(c.arguments);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
        // No option error may leave a results file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.path("case/pelnarout.txt")));
    }
    // "--" ends the options; CASE may be the path of the input file.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-q", "--", "case"}, std::vector<std::string>{"-q", "case/pelnarin.txt"}}) {
        const CaseDir dir(workedExample);
        const auto result = dir.run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(std::filesystem::exists(dir.path("case/pelnarout.txt")));
    }
}

// Text pelnar cannot read as records is named in one line, with how to save
// it; the run without arguments keeps its report.
TEST(FrontDoor, UnreadableTextIsNamed) {
    // `utf16` starts with the byte-order mark FF FE, and `utf32` with FF FE 00 00, which begins
    // with the same two bytes. The reader must therefore look at the two bytes after FF FE to tell
    // the two apart.
    std::string utf16 = "\xFF\xFE";
    std::string utf16Bare;
    std::string utf32 = std::string("\xFF\xFE\0\0", 4);
    // Each byte of the ASCII worked example is followed by one NUL for UTF-16 or three NULs for
    // UTF-32, giving the little-endian form.
    for (const char c : workedExample) {
        utf16 += c;
        utf16 += '\0';
        utf16Bare += c;
        utf16Bare += '\0';
        utf32 += c;
        utf32 += std::string(3, '\0');
    }
    std::string carriageReturns = workedExample;
    // Every LF becomes a CR, so no LF is left in the file.
    for (char& c : carriageReturns) c = c == '\n' ? '\r' : c;
    const struct {
        const char* what;
        std::string input;
        std::string err;
    } cases[] = {
        {"UTF-16", utf16, "pelnar: case/pelnarin.txt is UTF-16 text: save it as UTF-8 (or plain ASCII) text\n"},
        {"UTF-32", utf32, "pelnar: case/pelnarin.txt is UTF-32 text: save it as UTF-8 (or plain ASCII) text\n"},
        {"UTF-16 without its mark", utf16Bare,
         "pelnar: case/pelnarin.txt holds NUL bytes (UTF-16 or UTF-32 text without a byte-order mark, or no text at "
         "all): save it as UTF-8 (or plain ASCII) text\n"},
        {"CR line ends", carriageReturns,
         "pelnar: case/pelnarin.txt ends its lines with CR alone: save it with LF (or CR LF) line ends\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CaseDir dir(c.input);
        // A plain run and --check must both give the same single line, an empty standard output
        // and status 1.
        for (const char* mode : {"case", "--check"}) {
            const auto result = std::string(mode) == "case" ? dir.run({"case"}) : dir.run({"--check", "case"});
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.status, 1);
        }
        // Run with no arguments inside the case folder, the program keeps its console report,
        // which begins with CR LF, and writes no results file.
        const auto bare = testing::runProgram(testing::pelnarExecutable(), dir.path("case"));
        EXPECT_TRUE(bare.err.starts_with("\r\nrun-time error F")) << bare.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("case/pelnarout.txt")));
    }
}

}  // namespace
}  // namespace pelnar
