// The case file run as a process: a case converted from the legacy input
// file and back runs to the same bytes, and so does the case file itself,
// for every example, every validation case and a generated set; pelnar new;
// where a case lives.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/case_dir.h"
#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::CaseDir;
using testing::ProcessResult;
using testing::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProcessResult pelnarIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    return testing::runProgram(testing::pelnarExecutable(), folder, arguments);
}

// ---- A generated set of legacy inputs ------------------------------------------

// A small generator of the same numbers on every machine.
struct Numbers {
    std::uint64_t state;
    std::uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
    // One of n, from 0.
    int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double between(double low, double high) {
        return low + (high - low) * static_cast<double>(next() % 1000000) / 1e6;
    }
};

// A number's text in one of the spellings the legacy reader takes, all of
// the same value: plain, with an exponent in E or D, a leading point, a
// trailing point.
std::string spelled(double value, Numbers& numbers) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    std::string plain = text;
    switch (numbers.pick(5)) {
    case 1: {
        std::snprintf(text, sizeof text, "%.5E", value);
        return text;
    }
    case 2: {
        std::snprintf(text, sizeof text, "%.5E", value);
        std::string d = text;
        d[d.find('E')] = 'D';
        return d;
    }
    case 3:
        if (plain.starts_with("0.")) return plain.substr(1);
        return plain;
    case 4:
        if (plain.find_first_of(".e") == std::string::npos) return plain + ".";
        return plain;
    default: return plain;
    }
}

// A legacy input: laminar or turbulent flow, one to four layers, degrees 0
// to 3 of both tables, the pipe at an angle, rows written with repeat counts
// here and there.
std::string generatedInput(int seed) {
    Numbers n{static_cast<std::uint64_t>(seed) * 7919U + 17U};
    const double bore = n.between(0.02, 0.6);
    const double length = n.between(50.0, 3000.0);
    const double angles[] = {0.0, 15.0, 30.0, 60.0, 80.0};
    const double angle = angles[n.pick(5)];
    const int elements = 20 + n.pick(200);
    const double element = length / elements;
    const int temperatureDegree = n.pick(4);
    const int velocityDegree = n.pick(4);
    const bool laminar = n.pick(3) == 0;
    std::string out;
    int tag = 1;
    const auto record = [&](const std::string& values) { out += std::to_string(tag++) + " " + values + "\n"; };
    record(spelled(bore, n));
    record(spelled(n.between(1e-6, 1e-4), n));
    record(spelled(length, n));
    record(spelled(angle, n));
    record(spelled(element, n));
    record(std::to_string(temperatureDegree));
    record(std::to_string(velocityDegree));
    record("'Layers: name, conductivity, thickness'");
    const char* names[] = {"'Steel'", "'PUR foam'", "Casing", "'Rock wool'"};
    const int layers = 1 + n.pick(4);
    for (int k = 0; k < layers; ++k) {
        record(std::string(names[k]) + " " + spelled(n.between(0.02, 50.0), n) + " " + spelled(n.between(0.002, 0.08), n));
    }
    out += "0\n";
    ++tag;
    const double viscosity = laminar ? n.between(0.05, 0.5) : n.between(3e-4, 2e-3);
    const double flow = laminar ? n.between(1e-4, 2e-3) : n.between(5e-3, 0.2);
    record("'Fluid' " + spelled(n.between(800.0, 1050.0), n) + " " + spelled(viscosity, n) + " " +
           spelled(n.between(0.1, 0.7), n) + " " + spelled(n.between(1800.0, 4200.0), n) + " " + spelled(flow, n));
    record("'Medium' " + spelled(n.between(1.0, 1030.0), n) + " " + spelled(n.between(1.5e-5, 1.5e-3), n) + " " +
           spelled(n.between(0.02, 0.6), n) + " " + spelled(n.between(1000.0, 4200.0), n));
    record("'Inlet temperature'");
    record(spelled(n.between(30.0, 95.0), n));
    record("'Ambient temperature: position, temperature'");
    const double reach = length * 1.02;
    const int temperatureRows = temperatureDegree + 1 + n.pick(4);
    for (int k = 0; k < temperatureRows; ++k) {
        const double value = n.between(0.0, 20.0);
        const double position = reach * k / (temperatureRows - 1 > 0 ? temperatureRows - 1 : 1);
        // A row now and then written with a repeat count: position and
        // temperature alike.
        if (k > 0 && k < temperatureRows - 1 && n.pick(6) == 0) {
            record("2*" + spelled(value, n));
        } else {
            record(spelled(k == 0 ? 0.0 : position, n) + " " + spelled(value, n));
        }
    }
    out += "0 'Ambient velocity: position, velocity'\n";
    ++tag;
    const int velocityRows = velocityDegree + 1 + n.pick(4);
    for (int k = 0; k < velocityRows; ++k) {
        const double position = k == velocityRows - 1 ? reach : reach * k / velocityRows;
        record(spelled(position, n) + " " + spelled(n.between(0.3, 2.0), n));
    }
    out += "0\n";
    return out;
}

// What a run of a case ends with, results included.
struct Outcome {
    int status;
    std::string out;
    std::string results;
};

// A legacy input run, converted to a case file and run, and converted back
// and run: all three end alike, to the byte.
void expectRoundTrip(const std::string& legacy, const std::string& what) {
    SCOPED_TRACE(what);
    TempDir dir;
    for (const char* folder : {"legacy", "toml", "back"}) std::filesystem::create_directory(dir.path() / folder);
    dir.write("legacy/pelnarin.txt", legacy);
    const auto outcome = [&](const std::string& folder, const std::string& results) {
        const ProcessResult run = pelnarIn(dir.path() / folder, {});
        return Outcome{run.status, run.out, dir.exists(folder + "/" + results) ? dir.read(folder + "/" + results) : ""};
    };
    // Without arguments for the legacy files: their bytes as they always were.
    const Outcome original = outcome("legacy", "pelnarout.txt");
    const ProcessResult toToml = pelnarIn(dir.path(), {"convert", "legacy/pelnarin.txt", "-o", "toml/case.toml"});
    ASSERT_EQ(toToml.status, 0) << toToml.err;
    const ProcessResult tomlRun = pelnarIn(dir.path(), {"-q", "toml"});
    const Outcome fromToml{tomlRun.status, "",
                           dir.exists("toml/case.pelnarout.txt") ? dir.read("toml/case.pelnarout.txt") : ""};
    const ProcessResult back = pelnarIn(dir.path(), {"convert", "toml/case.toml", "-o", "back/pelnarin.txt"});
    ASSERT_EQ(back.status, 0) << back.err;
    const Outcome again = outcome("back", "pelnarout.txt");
    EXPECT_EQ(fromToml.status, original.status) << tomlRun.err;
    EXPECT_TRUE(fromToml.results == original.results) << "the case file's results differ";
    EXPECT_EQ(again.status, original.status);
    EXPECT_EQ(again.out, original.out);
    EXPECT_TRUE(again.results == original.results) << "the converted-back file's results differ";
    if (original.status == 0) {
        EXPECT_FALSE(original.results.empty());
    }
}

TEST(CaseFileRoundTrip, ExamplesAndValidationCases) {
    int cases = 0;
    for (const char* folder : {"examples", "validation/cases"}) {
        for (const auto& entry : std::filesystem::directory_iterator(testing::sourcePath(folder))) {
            if (!std::filesystem::exists(entry.path() / "pelnarin.txt")) continue;
            expectRoundTrip(testing::readFile(entry.path() / "pelnarin.txt"), entry.path().filename().string());
            ++cases;
        }
    }
    EXPECT_GE(cases, 15);
}

TEST(CaseFileRoundTrip, AGeneratedSet) {
    int normal = 0;
    for (int seed = 0; seed < 120; ++seed) {
        const std::string input = generatedInput(seed);
        expectRoundTrip(input, "seed " + std::to_string(seed) + "\n" + input);
        TempDir dir;
        dir.write("pelnarin.txt", input);
        normal += pelnarIn(dir.path(), {}).status == 0 ? 1 : 0;
    }
    // Most of the set runs to its end, so that the results are compared.
    EXPECT_GE(normal, 100);
}

// The case file beside every example and validation case, in the units an
// engineer writes, runs without a warning to the figures of its pelnarin.txt.
TEST(CaseFileExamples, RunAsTheirLegacyInputs) {
    int cases = 0;
    for (const char* folder : {"examples", "validation/cases"}) {
        for (const auto& entry : std::filesystem::directory_iterator(testing::sourcePath(folder))) {
            const std::string name = entry.path().filename().string();
            if (!std::filesystem::exists(entry.path() / (name + ".toml"))) continue;
            SCOPED_TRACE(name);
            const CaseDir dir(testing::readFile(entry.path() / "pelnarin.txt"));
            dir.write(name + ".toml", testing::readFile(entry.path() / (name + ".toml")));
            const ProcessResult legacy = dir.run({"case"});
            const ProcessResult modern = dir.run({name + ".toml"});
            EXPECT_EQ(modern.status, 0);
            EXPECT_EQ(modern.err, "");
            // The figures of the summary, after its results line.
            EXPECT_EQ(modern.out.substr(modern.out.find('\n')), legacy.out.substr(legacy.out.find('\n')));
            ++cases;
        }
    }
    EXPECT_GE(cases, 15);
}

// Every case file of the repository, and the template of pelnar new, is
// valid by the schema editors take.
TEST(CaseFileExamples, ValidByTheSchema) {
    TempDir dir;
    ASSERT_EQ(pelnarIn(dir.path(), {"new", "start"}).status, 0);
    std::vector<std::string> arguments = {testing::sourcePath("tests/cli/validate_case_files.py").string(),
                                          testing::sourcePath("docs/case.schema.json").string(),
                                          (dir.path() / "start/case.toml").string()};
    for (const char* folder : {"examples", "validation/cases"}) {
        for (const auto& entry : std::filesystem::directory_iterator(testing::sourcePath(folder))) {
            const auto file = entry.path() / (entry.path().filename().string() + ".toml");
            if (std::filesystem::exists(file)) arguments.push_back(file.string());
        }
    }
    // The extended model's validation cases, each a case.toml.
    for (const auto& entry : std::filesystem::directory_iterator(testing::sourcePath("validation/extended"))) {
        if (entry.is_directory()) arguments.push_back((entry.path() / "case.toml").string());
    }
    ASSERT_GE(arguments.size(), 24U);
    const ProcessResult checked = testing::runProgram("/usr/bin/env", dir.path(), [&] {
        std::vector<std::string> all = {"python3"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }());
    EXPECT_EQ(checked.status, 0) << checked.err;
    // And a fault is found: a layer without its thickness.
    dir.write("bad.toml", testing::readFile(dir.path() / "start/case.toml") + "\n[[layers]]\nname = \"Paint\"\n"
                                                                          "conductivity = 0.2\n");
    const ProcessResult bad = testing::runProgram(
        "/usr/bin/env", dir.path(), {"python3", arguments[0], arguments[1], (dir.path() / "bad.toml").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "'thickness' is a required property")) << bad.err;
}

// ---- pelnar new ------------------------------------------------------------------

TEST(CaseFileCommands, NewWritesTheWorkedExampleToStartFrom) {
    TempDir dir;
    const ProcessResult made = pelnarIn(dir.path(), {"new", "start"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "case file: start/case.toml\n");
    const std::string text = dir.read("start/case.toml");
    EXPECT_TRUE(text.starts_with("#:schema ")) << text;
    EXPECT_TRUE(text.find("case.schema.json\n") != std::string::npos);
    const ProcessResult run = pelnarIn(dir.path(), {"-q", "start"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.read("start/case.pelnarout.txt") == testing::runPelnarOn(testing::workedExample).results)
        << "the template's results differ from the worked example's";
    // Never over an existing file.
    dir.write("start/case.toml", "mine\n");
    const ProcessResult again = pelnarIn(dir.path(), {"new", "start"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "pelnar: start/case.toml is there already: pelnar new writes over no file\n");
    EXPECT_EQ(dir.read("start/case.toml"), "mine\n");
}

TEST(CaseFileCommands, ConvertWritesNothingOverItsInput) {
    const CaseDir dir(testing::workedExample);
    const ProcessResult refused = dir.run({"convert", "case/pelnarin.txt", "-o", "case/pelnarin.txt"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "pelnar: -o case/pelnarin.txt would overwrite the input file (see pelnar --help)\n");
    EXPECT_EQ(dir.read("case/pelnarin.txt"), testing::workedExample);
    const ProcessResult toOut = dir.run({"convert", "case"});
    EXPECT_EQ(toOut.status, 0);
    EXPECT_TRUE(contains(toOut.out, "\n[pipe]\nbore = 0.1  # m\n")) << toOut.out;
}

// A case that goes beyond the legacy model is not converted to the legacy
// file, which would drop what it adds: no output, exit status 1.
TEST(CaseFileCommands, ConvertRefusesWhatTheLegacyFileCannotHold) {
    const CaseDir dir(testing::workedExample);
    ASSERT_EQ(dir.run({"convert", "case", "-o", "line.toml"}).status, 0);
    dir.write("line.toml", dir.read("line.toml") + "\n[surroundings]\nemissivity = 0.9\n");
    const ProcessResult refused = dir.run({"convert", "line.toml", "-o", "pelnarin.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "pelnar: the legacy input file cannot hold surroundings.emissivity: its model knows a "
                           "medium flowing across the pipe alone, and one viscosity of the fluid\n");
    EXPECT_FALSE(dir.dir.exists("pelnarin.txt"));
}

// ---- Where a case lives ------------------------------------------------------------

TEST(CaseFilePlaces, FoldersFilesAndResults) {
    const CaseDir dir(testing::workedExample);
    ASSERT_EQ(dir.run({"convert", "case", "-o", "line.toml"}).status, 0);
    // A case file anywhere, its results beside it, named after it.
    const ProcessResult named = dir.run({"line.toml"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(named.out.starts_with("results: ./line.pelnarout.txt\n")) << named.out;
    EXPECT_TRUE(dir.read("line.pelnarout.txt") == testing::runPelnarOn(testing::workedExample).results);
    // A folder with both kinds names them.
    std::filesystem::copy_file(dir.path("line.toml"), dir.path("case/case.toml"));
    const ProcessResult both = dir.run({"case"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "pelnar: both case/case.toml and case/pelnarin.txt are there: name the one to run (see "
                        "pelnar --help)\n");
    // Each still runs when named; a folder named like a command, as ./new.
    EXPECT_EQ(dir.run({"-q", "case/case.toml"}).status, 0);
    EXPECT_EQ(dir.run({"-q", "case/pelnarin.txt"}).status, 0);
    std::filesystem::create_directory(dir.path("new"));
    std::filesystem::copy_file(dir.path("line.toml"), dir.path("new/case.toml"));
    EXPECT_EQ(dir.run({"-q", "./new"}).status, 0);
    EXPECT_TRUE(dir.dir.exists("new/case.pelnarout.txt"));
}

// --check shows each value as written and as the run takes it.
TEST(CaseFilePlaces, CheckShowsTheValueAsWrittenAndConverted) {
    const CaseDir dir(testing::workedExample);
    ASSERT_EQ(dir.run({"convert", "case", "-o", "line.toml"}).status, 0);
    std::string text = dir.read("line.toml");
    text.replace(text.find("bore = 0.1"), 10, "bore = \"100 mm\"");
    dir.write("line.toml", text);
    const ProcessResult checked = dir.run({"--check", "line.toml"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_TRUE(contains(checked.out, ": bore = 0.1 (100 mm)\n")) << checked.out;
    EXPECT_TRUE(contains(checked.out, "results for 101 nodes")) << checked.out;
}

}  // namespace
}  // namespace pelnar
