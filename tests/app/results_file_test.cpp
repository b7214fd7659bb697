// Whole runs that end normally: the results file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::runPelnarOn;
using testing::workedExample;
using testing::workedExampleWith;

// The records of a results file; each must end with CR LF.
std::vector<std::string> recordsOf(const std::string& file) {
    std::vector<std::string> records;
    std::string::size_type start = 0;
    while (start < file.size()) {
        const auto end = file.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a record without CR LF";
        if (end == std::string::npos) break;
        records.push_back(file.substr(start, end - start));
        start = end + 2;
    }
    return records;
}

using testing::readFile;

std::string successfulResults(const std::string& input) {
    const auto run = runPelnarOn(input);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 0);
    return run.results.value_or("no results file");
}

TEST(ResultsFile, WorkedExample) {
    const std::string file = successfulResults(workedExample);
    const auto records = recordsOf(file);
    ASSERT_EQ(records.size(), 107U);
    const std::string firstSeven =
              " Averaged Overall Heat Transfer Coefficient =       5.082422\r\n"
              " Standard Deviation of elemental Overall Heat Transfer Coefficients =\r\n"
              "   2.164081E-06\r\n"
              " Internal Mass Flow Rate =       9.979999776929617\r\n"
              " \r\n"
              "      Location           Temperature\r\n"
              "   0.000000000000000E+000       60.000000000000000\r\n";
    EXPECT_EQ(file.substr(0, firstSeven.size()), firstSeven);
    // Node i stands on record 7 + i: location, then temperature.
    const std::pair<int, double> temperatures[] = {
        {1, 59.939083667}, {2, 59.878241551}, {3, 59.817473559}, {50, 57.043350823}, {100, 54.261537132}};
    for (const auto& [node, expected] : temperatures) {
        const std::string& record = records[static_cast<std::size_t>(6 + node)];
        EXPECT_EQ(std::atof(record.substr(0, 25).c_str()), 10.0 * node) << record;
        EXPECT_NEAR(std::atof(record.substr(25).c_str()), expected, 1e-9) << record;
    }
    EXPECT_EQ(records.back().substr(0, 25), "     1000.000000000000000");
}

TEST(ResultsFile, EveryExampleGivesItsCheckedInResults) {
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::sourcePath("examples"))) {
        if (!std::filesystem::exists(entry.path() / "pelnarin.txt")) continue;
        ++cases;
        EXPECT_EQ(successfulResults(readFile(entry.path() / "pelnarin.txt")),
                  readFile(entry.path() / "pelnarout.txt"))
            << entry.path().filename();
    }
    EXPECT_GE(cases, 1);
}

TEST(ResultsFile, LocationsAreProductsOfIndexAndElementLength) {
    // 1.0 / 0.1 is exactly 10 elements. Node 10 lies at exactly 1.0, where a
    // running sum would give 0.9999999999999999; node 3 at 0.30000000000000004,
    // below 1 and so in exponent form.
    const auto tenths = recordsOf(successfulResults(workedExampleWith({{3, "3 1.0"}, {5, "5 0.1"}})));
    ASSERT_EQ(tenths.size(), 17U);
    EXPECT_EQ(tenths[9].substr(0, 25), "   3.000000000000000E-001");
    EXPECT_EQ(tenths[16].substr(0, 25), "        1.000000000000000");

    // The last 5 of 105 units are not modelled: the last node is at 100.
    const auto truncated = recordsOf(successfulResults(workedExampleWith(3, "3 105.0")));
    ASSERT_EQ(truncated.size(), 17U);
    EXPECT_EQ(truncated.back().substr(0, 25), "      100.000000000000000");

    // Shorter than one element: the single node 0, inlet temperature widened.
    const auto single = recordsOf(successfulResults(workedExampleWith({{3, "3 5.0"}, {15, "15 60.1"}})));
    ASSERT_EQ(single.size(), 7U);
    EXPECT_EQ(single[6], "   0.000000000000000E+000       60.099998474121090");
    EXPECT_EQ(single[2], "   2.201050E-07");
}

TEST(ResultsFile, DegreesAtTheirLimitsPass) {
    // Degree 0 with one row, and degree n - 1 with n rows, are accepted.
    const auto oneRow = runPelnarOn(workedExampleWith({{17, "17 0.0 10.0"}, {18, "18 1000.0 10.0"}, {19, ""}}));
    EXPECT_EQ(oneRow.result.status, 0);
    EXPECT_EQ(oneRow.result.out, "");
    const auto atLimit = runPelnarOn(workedExampleWith({{6, "6 2"}, {7, "7 1"}}));
    EXPECT_EQ(atLimit.result.status, 0);
    EXPECT_EQ(atLimit.result.out, "");
    EXPECT_TRUE(atLimit.results.has_value());
}

TEST(ResultsFile, ReplacesALongerEarlierFileCompletely) {
    testing::TempDir dir;
    dir.write("pelnarin.txt", workedExample);
    dir.write("pelnarout.txt", std::string(100000, 'x'));
    const auto result = testing::runProgram(testing::pelnarExecutable(), dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.read("pelnarout.txt"), successfulResults(workedExample));
}

// A pipe whose last node lies at the tables' end runs, although its running
// coordinate overshoots the end by rounding; one that really reaches past the
// tables stops as before.
TEST(ResultsFile, PipeEndingAtTheTablesEndRuns) {
    const auto tablesEndingAt = [](const std::string& end) {
        return std::vector<std::pair<int, std::string>>{{19, "19 " + end + " 10.0"}, {22, "22 " + end + " 0.5"},
                                                        {18, "18 0.0 10.0"}};
    };
    const auto with = [](std::vector<std::pair<int, std::string>> changes, const std::string& pipe,
                         const std::string& element) {
        changes.emplace_back(3, "3 " + pipe);
        changes.emplace_back(5, "5 " + element);
        return workedExampleWith(changes);
    };
    const struct {
        const char* what;
        std::string input;
        std::size_t records;  // 0: the run stops out of medium
    } cases[] = {
        // Node 200 lies at 20.000000000000014.
        {"20 m in 0.1 m elements", with(tablesEndingAt("20.0"), "20.0", "0.1"), 207},
        // Node 3 lies at 0.30000000000000004.
        {"three elements of 0.1 m", with(tablesEndingAt("0.3"), "0.31", "0.1"), 10},
        {"the worked example in 0.2 m elements", with({}, "1000.0", "0.2"), 5007},
        {"tables ending 10 m short", with(tablesEndingAt("10.0"), "20.0", "0.1"), 0},
    };
    for (const auto& c : cases) {
        const auto run = runPelnarOn(c.input);
        if (c.records == 0) {
            EXPECT_EQ(run.result.out, "Portion of pipeline out of medium. Check its layout\r\nStop - Program terminated.\r\n\r\n")
                << c.what;
            EXPECT_EQ(run.result.status, 3) << c.what;
            continue;
        }
        EXPECT_EQ(run.result.status, 0) << c.what;
        EXPECT_EQ(run.result.out, "") << c.what;
        EXPECT_EQ(recordsOf(run.results.value_or("")).size(), c.records) << c.what;
    }
}

// Past 65 536 elements the running sum of the coefficients and the sum of
// squares are double: a pipe of one coefficient then has that coefficient's
// single-precision rounding as its mean and the size of that rounding as its
// deviation. Up to 65 536 nodes the sums stay single precision, and so do
// their drift.
TEST(ResultsFile, StatisticsOfLongPipesComeFromDoubleSums) {
    const auto elements = [](int count) {
        char pipeLength[32];
        std::snprintf(pipeLength, sizeof pipeLength, "3 %.6f", count / 64.0);
        return workedExampleWith({{3, pipeLength},
                                  {5, "5 0.015625"},
                                  {19, "19 1100.0 10.0"},
                                  {22, "22 1100.0 0.5"}});
    };
    const auto headOf = [](const std::string& file) { return file.substr(0, file.find(" Internal")); };
    EXPECT_EQ(headOf(successfulResults(elements(69999))),
              " Averaged Overall Heat Transfer Coefficient =       5.082420\r\n"
              " Standard Deviation of elemental Overall Heat Transfer Coefficients =\r\n"
              "   2.201050E-07\r\n");
    EXPECT_EQ(headOf(successfulResults(elements(65535))),
              " Averaged Overall Heat Transfer Coefficient =       5.083766\r\n"
              " Standard Deviation of elemental Overall Heat Transfer Coefficients =\r\n"
              "   1.345534E-03\r\n");
}

// The first line where two results files differ, with both texts; empty
// when they are the same.
std::string firstDifference(const std::string& file, const std::string& expected) {
    const auto lines = recordsOf(file);
    const auto expectedLines = recordsOf(expected);
    for (std::size_t k = 0; k < std::max(lines.size(), expectedLines.size()); ++k) {
        const std::string got = k < lines.size() ? lines[k] : "(no line)";
        const std::string want = k < expectedLines.size() ? expectedLines[k] : "(no line)";
        if (got != want) return "line " + std::to_string(k + 1) + ":\n  " + got + "\nnot\n  " + want;
    }
    return {};
}

// A 3 km line in 1 cm elements: long enough for the node loops to run their
// second half on another thread and for the node records to be built in
// blocks on two threads. It gives the bytes of a run on one thread without
// any vector path, line for line; and, so that a change to both at once
// shows too, the bytes pinned here (15 600 295 of them, as their FNV-1a
// hash) from a run in order on one thread, the mean and deviation of its
// 300 001 coefficients from double sums.
TEST(ResultsFile, LongPipeGivesTheBytesOfTheRunInOrder) {
    const std::string input = readFile(testing::sourcePath("tests/app/fixtures/long-pipe.pelnarin.txt"));
    const std::string file = successfulResults(input);
    testing::TempDir dir;
    dir.write("pelnarin.txt", input);
    const auto plain = testing::runProgram(testing::pelnarExecutable(), dir.path(), {}, std::nullopt,
                                           {"PELNAR_SIMD=off", "PELNAR_THREADS=1"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(firstDifference(file, dir.read("pelnarout.txt")), "") << "against the plain run on one thread";

    EXPECT_EQ(file.size(), 15600295U);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : file) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    EXPECT_EQ(hash, 0x66f87b2813b0552bULL) << "the pinned bytes; the file begins:\n" << file.substr(0, 400);
}

}  // namespace
}  // namespace pelnar
