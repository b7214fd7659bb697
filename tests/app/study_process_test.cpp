// pelnar sweep and pelnar solve as processes: a sweep's figures are those of
// separate runs of its cases, byte for byte; cases that stop, fail a read or
// trip the arithmetic-fault trap are rows like the others; the table does
// not depend on the number of jobs, and its shards merge into it; Ctrl-C
// leaves nothing; the solver's answer runs to the figure it shows, and it
// says why when there is none.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/number_text.h"
#include "io/real_text.h"
#include "support/process.h"

namespace pelnar {
namespace {

using testing::ProcessResult;
using testing::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs pelnar with the given arguments in dir's folder, so file names in them resolve there.
ProcessResult pelnarIn(const TempDir& dir, const std::vector<std::string>& arguments) {
    return testing::runProgram(testing::pelnarExecutable(), dir.path(), arguments);
}

std::string example(const std::string& name) {
    return testing::readFile(testing::sourcePath("examples/seawater-line/" + name));
}

// Splits on LF and drops one trailing CR per line, so CR LF tables and LF summaries split alike; a
// final LF adds no empty line, while an empty line in the middle is kept.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The fields of a table line; the tests' tables quote no field holding a
// comma but the message, which they do not split.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (const char c : line) {
        // Quote characters are dropped and only switch whether a comma splits: a,"b,c",d gives a,
        // b,c and d.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The field after the last comma, empty after a trailing comma, is always pushed, so a line
    // with k unquoted commas gives k + 1 fields.
    fields.push_back(field);
    return fields;
}

// A table's lines as maps from its header's names.
std::vector<std::map<std::string, std::string>> rowsOf(const std::string& table) {
    const std::vector<std::string> lines = linesOf(table);
    const std::vector<std::string> header = fieldsOf(lines.at(0));
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> fields = fieldsOf(lines[k]);
        EXPECT_EQ(fields.size(), header.size()) << lines[k];
        std::map<std::string, std::string> row;
        // A row short of fields gets only the columns it has, so a later row.at of a missing
        // column throws and fails the test.
        for (std::size_t f = 0; f < header.size() && f < fields.size(); ++f) row[header[f]] = fields[f];
        rows.push_back(row);
    }
    return rows;
}

double number(const std::string& text) { return std::stod(text); }

// Replaces the first occurrence of from at or after position after; a missing one records a test
// failure naming from.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to, std::size_t after = 0) {
    const auto at = text.find(from, after);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// The summary line "name: value" of a run.
std::string summaryValue(const std::string& summary, const std::string& name) {
    // The first line that starts with "name: " wins; "(none)" matches no figure, so a missing line
    // shows up as a failed comparison.
    for (const std::string& line : linesOf(summary)) {
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    }
    return "(none)";
}

// Sweeps 3 flow rates by 4 coating thicknesses, 12 cases; for each row it writes the case text
// with those two values put in, runs it alone, and compares that run's summary and results file
// with the row.
TEST(Sweep, FiguresAreThoseOfSeparateRunsOfEveryCase) {
    TempDir dir;
    const std::string text = example("seawater-line.toml");
    dir.write("case.toml", text);
    const ProcessResult sweep = pelnarIn(dir, {"sweep", "case.toml", "--vary", "fluid.flow_rate=0.005,0.01,0.02",
                                               "--vary", "layers.2.thickness=10 mm:40 mm:4"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    EXPECT_EQ(sweep.err, "");
    const auto rows = rowsOf(sweep.out);
    ASSERT_EQ(rows.size(), 12U);
    // The second layer's thickness is the second "thickness =".
    const auto coating = text.find("thickness =", text.find("thickness =") + 1);
    for (const auto& row : rows) {
        SCOPED_TRACE("case " + row.at("index"));
        ASSERT_EQ(row.at("end"), "ok");
        std::string one = replacedOnce(text, "\"36 m3/h\"", row.at("fluid.flow_rate"));
        // Searching from 10 characters before the second "thickness =" skips the first layer's "20
        // mm", so only the coating's value changes.
        one = replacedOnce(one, "\"20 mm\"", row.at("layers.2.thickness"), coating - 10);
        const std::string name = "one-" + row.at("index") + ".toml";
        dir.write(name, one);
        const ProcessResult run = pelnarIn(dir, {name});
        ASSERT_EQ(run.status, 0) << run.err;
        // Summary figures are compared at 10 significant digits, so the row's full figure is
        // rounded the same way first.
        EXPECT_EQ(summaryValue(run.out, "outlet temperature"), significantText(number(row.at("outlet_temperature")), 10));
        EXPECT_EQ(summaryValue(run.out, "heat to medium"), significantText(number(row.at("heat_to_medium")), 10));
        EXPECT_EQ(summaryValue(run.out, "modelled length"), significantText(number(row.at("modelled_length")), 10));
        EXPECT_EQ(summaryValue(run.out, "warnings"), row.at("warnings"));
        // The results file's figures in its own form.
        const std::string results = dir.read("one-" + row.at("index") + ".pelnarout.txt");
        // Parsed with stof and widened, so the figure is a float again before renderReal gives it
        // the results file's Real32 form.
        const auto single = [&row](const char* column) { return static_cast<double>(std::stof(row.at(column))); };
        // True when the line beginning with start, up to and including its CR LF, holds "
        // value\r\n", that is, ends with that value.
        const auto ending = [&results](const std::string& start, const std::string& value) {
            return contains(results, start) &&
                   results.substr(results.find(start)).starts_with(start) &&
                   contains(results.substr(results.find(start), results.find("\r\n", results.find(start)) -
                                                                      results.find(start) + 2),
                            " " + value + "\r\n");
        };
        EXPECT_TRUE(ending(" Averaged", renderReal(single("mean_coefficient"), RealKind::Real32)));
        // The deviation stands alone on the line after its heading, so only " value\r\n" is looked
        // for.
        EXPECT_TRUE(contains(results, " " + renderReal(single("coefficient_deviation"), RealKind::Real32) + "\r\n"));
        EXPECT_TRUE(ending(" Internal", renderReal(number(row.at("mass_flow_rate")), RealKind::Real64)));
        // The last record holds the last node's location and temperature, so the file ends with
        // the outlet temperature in its Real64 form.
        EXPECT_TRUE(results.ends_with(" " + renderReal(number(row.at("outlet_temperature")), RealKind::Real64) +
                                      "\r\n"));
        // Compared exactly: the printed heat per metre must parse to the very double that dividing
        // the other two parsed figures gives.
        EXPECT_EQ(number(row.at("heat_per_metre")), number(row.at("heat_to_medium")) / number(row.at("modelled_length")));
    }
}

// A legacy case whose viscosity and flow rate make, among normal cases, a
// division by zero (viscosity 0), a stop (a negative viscosity) and a read
// report (a flow rate beyond single precision).
const std::vector<std::string> faultySweep = {"sweep", "case", "--vary", "fluid.viscosity=0.001,0,-1",
                                              "--vary", "fluid.flow_rate=0.01,1e39,0.02"};

// Of 3 viscosities by 3 flow rates, the last --vary key changes fastest: row k has the viscosity k
// / 3 and the flow rate k % 3 of their lists. Row 1 (0.001, 1e39) fails its read, rows 3 to 5 have
// viscosity 0, and row 7, a negative viscosity with 1e39, is a report and not a stop, so the
// failed read comes before the check that stops.
TEST(Sweep, CasesThatStopFailOrTrapAreRowsAndTheOthersRun) {
    TempDir dir;
    // A legacy case is a folder holding pelnarin.txt, and the sweep is given the folder's name.
    std::filesystem::create_directory(dir.path() / "case");
    const std::string text = example("pelnarin.txt");
    dir.write("case/pelnarin.txt", text);
    const ProcessResult sweep = pelnarIn(dir, faultySweep);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    EXPECT_EQ(sweep.err, "");
    const auto rows = rowsOf(sweep.out);
    ASSERT_EQ(rows.size(), 9U);
    const std::vector<std::string> ends = {"ok", "report", "ok", "report", "report", "report", "stop", "report", "stop"};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        EXPECT_EQ(rows[k].at("end"), ends[k]);
        // A separate run of the case ends the same way.
        std::string one = replacedOnce(text, "0.001 0.6 4180.0 0.01", rows[k].at("fluid.viscosity") +
                                                                           " 0.6 4180.0 " +
                                                                           rows[k].at("fluid.flow_rate"));
        // Each separate case goes in its own folder one-k, holding the legacy text with the row's
        // viscosity and flow rate in place of the worked ones.
        const std::string folder = "one-" + std::to_string(k);
        std::filesystem::create_directory(dir.path() / folder);
        dir.write(folder + "/pelnarin.txt", one);
        const ProcessResult run = pelnarIn(dir, {"-q", folder});
        // The table's status column must be the exit status of the separate run, whatever way it
        // ends.
        EXPECT_EQ(std::to_string(run.status), rows[k].at("status")) << run.err;
        if (ends[k] == "ok") {
            EXPECT_EQ(rows[k].at("message"), "");
            EXPECT_NE(rows[k].at("outlet_temperature"), "");
        } else {
            EXPECT_EQ(rows[k].at("outlet_temperature"), "");
        }
    }
    EXPECT_EQ(rows[1].at("message"),
              "run-time error F6104: READ(pelnarin.txt) - REAL math overflow at line 12 of case/pelnarin.txt: 12 "
              "'Water' 998.0 0.001 0.6 4180.0 1e+39");
    EXPECT_EQ(rows[3].at("message"), "run-time error M6103: MATH - floating-point error: divide by zero");
    EXPECT_TRUE(rows[6].at("message").starts_with("Error in inner flow parameters (because inner Reynolds number"))
        << rows[6].at("message");
    // The warnings are counted, not shown.
    EXPECT_EQ(rows[6].at("warnings"), "1");
}

// Without --jobs and with 1, 2 and 5 jobs, the table, faulty rows included, must come out byte for
// byte the same.
TEST(Sweep, TheTableIsTheSameWhateverTheNumberOfJobs) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "case");
    dir.write("case/pelnarin.txt", example("pelnarin.txt"));
    const ProcessResult all = pelnarIn(dir, faultySweep);
    for (const char* jobs : {"1", "2", "5"}) {
        std::vector<std::string> arguments = faultySweep;
        arguments.insert(arguments.end(), {"--jobs", jobs});
        const ProcessResult some = pelnarIn(dir, arguments);
        EXPECT_EQ(some.status, 0);
        EXPECT_EQ(some.out, all.out) << "--jobs " << jobs;
    }
}

// Each of three shards writes its own CSV with the same header; their rows, pooled and sorted by
// the leading index field, then joined with CR LF under that header, must equal the whole table.
TEST(Sweep, ShardsMergeIntoTheWholeTable) {
    TempDir dir;
    dir.write("case.toml", example("seawater-line.toml"));
    const std::vector<std::string> sweep = {"sweep", "case.toml", "--vary", "pipe.element_length=5:50:10",
                                            "--vary", "ambient.velocity.scale=0.5,1"};
    std::vector<std::string> whole = sweep;
    whole.insert(whole.end(), {"--out", "whole.csv"});
    ASSERT_EQ(pelnarIn(dir, whole).status, 0);
    std::vector<std::string> merged;
    std::string header;
    for (const char* k : {"1", "2", "3"}) {
        std::vector<std::string> shard = sweep;
        shard.insert(shard.end(), {"--shard", std::string(k) + "/3", "--out", std::string("shard-") + k + ".csv"});
        const ProcessResult run = pelnarIn(dir, shard);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        std::vector<std::string> lines = linesOf(dir.read(std::string("shard-") + k + ".csv"));
        if (header.empty()) header = lines.front();
        EXPECT_EQ(lines.front(), header);
        merged.insert(merged.end(), lines.begin() + 1, lines.end());
    }
    // The index is compared as a number, so 10 follows 9 and not 1.
    std::stable_sort(merged.begin(), merged.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a.substr(0, a.find(','))) < std::stoul(b.substr(0, b.find(',')));
    });
    std::string table = header + "\r\n";
    for (const std::string& line : merged) table += line + "\r\n";
    EXPECT_EQ(table, dir.read("whole.csv"));
}

// The children of a process, as the system lists them.
std::vector<pid_t> childrenOf(pid_t parent) {
    // On Linux this file lists the children of the process's main thread only; pids are read until
    // the stream fails, and a missing file gives none.
    std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) children.push_back(child);
    return children;
}

// Starts a sweep of thousands of cases on two jobs, waits until a case process appears, interrupts
// the sweep, and checks that it dies of SIGINT, leaves only case.toml in the folder, and takes its
// running cases with it.
TEST(Sweep, CtrlCEndsItWithNoTableAndNothingLeft) {
    TempDir dir;
    dir.write("case.toml", example("seawater-line.toml"));
    // Long enough to be interrupted: some thousands of cases.
    const pid_t sweep = testing::startSilent(
        testing::pelnarExecutable(), dir.path(),
        {"sweep", "case.toml", "--vary", "pipe.element_length=0.1:0.2:5000", "--out", "table.csv", "--jobs", "2"});
    std::vector<pid_t> children;
    // Polls every 5 ms and gives up after 500 tries, about 2.5 s.
    for (int k = 0; k < 500 && children.empty(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        children = childrenOf(sweep);
    }
    ASSERT_FALSE(children.empty());
    ::kill(sweep, SIGINT);
    const int status = testing::waitForEnd(sweep);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"case.toml"});
    // The cases it was running end with it.
    for (const pid_t child : children) {
        bool gone = false;
        for (int k = 0; k < 200 && !gone; ++k) {
            // kill with signal 0 sends nothing and only tests whether the pid can be signalled; a
            // failure, or a stat file that reads as empty, counts as gone.
            gone = ::kill(child, 0) != 0 || std::ifstream("/proc/" + std::to_string(child) + "/stat").peek() == EOF;
            std::string state;
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string skip;
            // The third field of /proc/<pid>/stat is the state letter; a zombie (Z) has ended and
            // only waits to be reaped, and an unreadable state also counts as gone.
            stat >> skip >> skip >> state;
            gone = gone || state == "Z" || state.empty();
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "case process " << child << " still runs";
    }
}

// Each mistake must end with status 2: an unknown key with the nearest known one suggested, --out
// naming the input, which is left unchanged, and --plot with two varied keys, which creates no
// file.
TEST(Sweep, MistakesOnTheCommandLineAreUsageErrors) {
    TempDir dir;
    dir.write("case.toml", example("seawater-line.toml"));
    const ProcessResult unknown = pelnarIn(dir, {"sweep", "case.toml", "--vary", "fluid.flow_rat=1,2"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "pelnar: unknown key fluid.flow_rat: did you mean fluid.flow_rate? (see pelnar sweep --help)\n");
    const ProcessResult overInput =
        pelnarIn(dir, {"sweep", "case.toml", "--vary", "fluid.flow_rate=1,2", "--out", "case.toml"});
    EXPECT_EQ(overInput.status, 2);
    EXPECT_TRUE(contains(overInput.err, "case.toml")) << overInput.err;
    EXPECT_EQ(dir.read("case.toml"), example("seawater-line.toml"));
    const ProcessResult twoKeysOnePlot = pelnarIn(
        dir, {"sweep", "case.toml", "--vary", "fluid.flow_rate=1,2", "--vary", "pipe.angle=0,1", "--plot", "p.svg"});
    EXPECT_EQ(twoKeysOnePlot.status, 2);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"case.toml"});
}

// The 20-value coating sweep's SVG must equal the one in the docs byte for byte; in the second
// sweep the 1e-9 element length stops, and the plot counts it as 1 of 3 cases.
TEST(Sweep, PlotsTheFiguresAgainstTheOneKeyAsTheDocsShowThem) {
    TempDir dir;
    dir.write("case.toml", example("seawater-line.toml"));
    // The docs' picture is this sweep's.
    const ProcessResult docs = pelnarIn(dir, {"sweep", "case.toml", "--vary", "layers.2.thickness=5 mm:100 mm:20",
                                              "--plot", "sweep.svg", "--out", "sweep.csv"});
    ASSERT_EQ(docs.status, 0) << docs.err;
    EXPECT_EQ(dir.read("sweep.svg"), testing::readFile(testing::sourcePath("docs/seawater-line-sweep.svg")));
    // A case that stops is a gap, marked.
    const ProcessResult gap = pelnarIn(
        dir, {"sweep", "case.toml", "--vary", "pipe.element_length=10,1e-9,20", "--plot", "gap.svg", "--out", "gap.csv"});
    ASSERT_EQ(gap.status, 0) << gap.err;
    EXPECT_TRUE(contains(dir.read("gap.svg"), "Stopped or failed: 1 of 3 cases"));
}

// ---- solve ----------------------------------------------------------------

// The value a "found:" line gives, in the key's SI unit.
std::string foundValue(const std::string& out) {
    // Takes the text between " = " and the next space, so "found: k = V m (...)" gives V without
    // its unit.
    const std::string line = summaryValue(out, "found");
    const auto equals = line.find(" = ");
    return line.substr(equals + 3, line.find(' ', equals + 3) - equals - 3);
}

// Solves for the coating thickness between 5 and 100 mm that brings the outlet to 50, then checks
// the figure shown, the bracket's width, the written case, and that both a plain run and a sweep
// of the found value reproduce the figure.
TEST(Solve, TheInsulationThatKeepsTheOutletAt50RunsToTheFigureShown) {
    TempDir dir;
    const std::string text = example("seawater-line.toml");
    dir.write("case.toml", text);
    const ProcessResult solve =
        pelnarIn(dir, {"solve", "case.toml", "--find", "layers.2.thickness", "--in", "5 mm:100 mm", "--for",
                       "outlet_temperature=50", "--write-case", "found.toml"});
    ASSERT_EQ(solve.status, 0) << solve.err;
    const std::string value = foundValue(solve.out);
    EXPECT_TRUE(contains(summaryValue(solve.out, "found"), " m (")) << solve.out;  // also in mm, as LO was typed
    const std::string figure = summaryValue(solve.out, "outlet_temperature");
    EXPECT_TRUE(figure.ends_with(" (target 50)")) << figure;
    // The figure line reads "X (target 50)"; X is parsed back and must lie within 1e-4 of the
    // target.
    const double reached = number(figure.substr(0, figure.find(' ')));
    EXPECT_NEAR(reached, 50.0, 1e-4);
    // The bracket is within the default tolerance, a millionth of the range.
    const std::string bracket = summaryValue(solve.out, "bracket");
    const double low = number(bracket.substr(0, bracket.find(' ')));
    const double high = number(bracket.substr(bracket.find(" to ") + 4));
    // The range is 0.1 - 0.005 = 0.095 m, so a millionth of it is 9.5e-8 m.
    EXPECT_LE(high - low, 0.095 * 1e-6);

    // The case written is the case's own text with that value alone
    // changed, and runs to the figure shown.
    const auto coating = text.find("thickness =", text.find("thickness =") + 1);
    // The search starts at the second "thickness =", so only the coating's quoted "20 mm" is
    // replaced by the found value.
    EXPECT_EQ(dir.read("found.toml"), replacedOnce(text, "\"20 mm\"", value, coating));
    const ProcessResult run = pelnarIn(dir, {"found.toml"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(summaryValue(run.out, "outlet temperature"), significantText(reached, 10));
    const ProcessResult sweep = pelnarIn(dir, {"sweep", "case.toml", "--vary", "layers.2.thickness=" + value});
    // A one-value sweep of the found thickness must give the very same double as the solver's
    // figure.
    EXPECT_EQ(number(rowsOf(sweep.out).at(0).at("outlet_temperature")), reached);
}

// Four searches with no answer: each must end with status 5, a report that begins with and holds
// the given texts, and no found.toml.
TEST(Solve, SaysWhyThereIsNoAnswer) {
    TempDir dir;
    dir.write("case.toml", example("seawater-line.toml"));
    dir.write("thin-tube.toml", testing::readFile(testing::sourcePath("tests/app/fixtures/thin-tube-in-air.toml")));
    struct Case {
        std::vector<std::string> arguments;
        std::string begins;
        std::string holds;
    };
    const std::vector<Case> cases = {
        // The target beyond the figures at both ends.
        {{"case.toml", "--find", "layers.2.thickness", "--in", "0.005:0.1", "--for", "outlet_temperature=70"},
         "pelnar: outlet_temperature = 70 is not between the figures at the ends of --in: ",
         " at layers.2.thickness = 0.1 m\n"},
        // A run at an end stops: the element count beyond its range.
        {{"case.toml", "--find", "pipe.element_length", "--in", "1e-9:10", "--for", "outlet_temperature=54"},
         "pelnar: the run at pipe.element_length = 1e-09 m (the low end of --in) stopped: Number of elements out "
         "of range",
         "; the run at pipe.element_length = 10 m gives outlet_temperature = 54.26153713242747\n"},
        // Past the critical radius of insulation a thin tube in air loses
        // the most heat: the march is unstable in the middle of the range,
        // not at its ends.
        {{"thin-tube.toml", "--find", "layers.2.thickness", "--in", "0.001:0.2", "--for",
          "outlet_temperature=10.000000001"},
         "pelnar: the run at layers.2.thickness = ", " inside --in stopped: Temperature march unstable"},
        // The element count changes with the element length: the figure
        // jumps across the target.
        {{"case.toml", "--find", "pipe.element_length", "--in", "9:11", "--for", "outlet_temperature=54.27"},
         "pelnar: outlet_temperature jumps across the target between ", "(the element count changes there: 112 to "
                                                                        "111 nodes)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"solve"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"--write-case", "found.toml"});
        const ProcessResult solve = pelnarIn(dir, arguments);
        EXPECT_EQ(solve.status, 5) << c.begins;
        // Standard error may hold text before the report, so it is compared from the first
        // "pelnar: " on.
        const std::string report = solve.err.substr(solve.err.find("pelnar: "));
        EXPECT_TRUE(report.starts_with(c.begins)) << report;
        EXPECT_TRUE(contains(report, c.holds)) << report;
        EXPECT_FALSE(dir.exists("found.toml"));
    }
}

}  // namespace
}  // namespace pelnar
