// The parts of a study that need no process: keys named as the case file
// names them, values with units, the case's text with values changed, the
// order of a sweep's cases and its shards, the table's lines, the outcome
// passed back from a child, and the children themselves.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "cli/case_outcome.h"
#include "cli/study_keys.h"
#include "cli/study_values.h"
#include "cli/sweep.h"
#include "runtime/child_processes.h"
#include "runtime/raw_output.h"
#include "support/process.h"

namespace pelnar {
namespace {

// Reads one of the example cases from the source tree. A name ending in ".toml" is read as a case
// file and any other name in the legacy form. In both cases the folder is the example's own
// directory.
StudyCase exampleCase(const char* name) {
    CasePlace place;
    const bool caseFile = std::string(name).ends_with(".toml");
    place.kind = caseFile ? CaseKind::CaseFile : CaseKind::Legacy;
    place.inputPath = testing::sourcePath(std::string("examples/seawater-line/") + name).string();
    place.folder = testing::sourcePath("examples/seawater-line").string();
    return readStudyCase(place);
}

// Runs `work` and returns the message of the StudyUsageError it throws, or "(accepted)" when it
// returns normally. Any other exception passes through and fails the test.
std::string refusal(const std::function<void()>& work) {
    try {
        work();
    } catch (const StudyUsageError& error) {
        return error.message;
    }
    return "(accepted)";
}

// The key names layers from 1, but the StudyKey holds the index from 0: "layers.2" gives layer 1.
// The offset is a temperature difference (K), the scale a pure factor ("1"), and the degree a kind
// of its own.
TEST(StudyKeys, NameTheCaseFilesKeysAndRefuseWhatCannotBeVaried) {
    const StudyCase study = exampleCase("pelnarin.txt");
    const StudyKey thickness = studyKeyOf("layers.2.thickness", study.data);
    EXPECT_EQ(thickness.kind, StudyKeyKind::Number);
    EXPECT_EQ(thickness.layer, 1U);
    EXPECT_EQ(siUnitOf(thickness), "m");
    EXPECT_EQ(siUnitOf(studyKeyOf("ambient.temperature.offset", study.data)), "K");
    EXPECT_EQ(siUnitOf(studyKeyOf("ambient.velocity.scale", study.data)), "1");
    EXPECT_EQ(studyKeyOf("ambient.velocity.degree", study.data).kind, StudyKeyKind::Degree);

    // Each misspelt key is answered with the nearest real key. A layer past the case's two layers,
    // or a key without a layer number, is refused with the count. A name or a whole table cannot
    // be varied as a number.
    const std::map<std::string, std::string> refused = {
        {"fluid.flow_rat", "unknown key fluid.flow_rat: did you mean fluid.flow_rate?"},
        {"layers.2.thicknes", "unknown key layers.2.thicknes: did you mean layers.2.thickness?"},
        {"ambient.velocity.scal", "unknown key ambient.velocity.scal: did you mean ambient.velocity.scale?"},
        {"layers.3.thickness", "layers.3.thickness: the case has 2 layers, counted from 1"},
        {"layers.thickness", "layers.thickness names no layer: write layers.1.thickness for the first (the case "
                             "has 2 layers)"},
        {"fluid.name", "fluid.name is a name, not a number"},
        {"ambient.velocity.points", "ambient.velocity.points is a table: vary it as a whole by "
                                    "ambient.velocity.scale (a factor) or ambient.temperature.offset (a "
                                    "temperature difference)"},
    };
    // Each typed key is checked against its exact message, and the key is printed on a failure.
    for (const auto& [typed, message] : refused) {
        EXPECT_EQ(refusal([&] { studyKeyOf(typed, study.data); }), message) << typed;
    }
}

TEST(StudyValues, ListsAndRangesInTheKeysUnitOrWithAUnit) {
    const StudyCase study = exampleCase("pelnarin.txt");
    const StudyKey thickness = studyKeyOf("layers.2.thickness", study.data);
    EXPECT_EQ(studyValuesOf("0.01,0.02, 0.04", thickness), (std::vector<double>{0.01, 0.02, 0.04}));
    // Both ends included, the points between without the rounding of their
    // arithmetic.
    const std::vector<double> range = studyValuesOf("20 mm:80 mm:13", thickness);
    // FROM:TO:COUNT with 13 points from 0.02 m to 0.08 m gives a step of 0.005. Point 7 is 0.02 +
    // 7 × 0.005 = 0.055, and point 10 is 0.07. Exact equality holds only if each point is the
    // double of that decimal, not a sum of steps.
    ASSERT_EQ(range.size(), 13U);
    EXPECT_EQ(range[7], 0.055);
    EXPECT_EQ(range[10], 0.07);
    EXPECT_EQ(range.front(), 0.02);
    EXPECT_EQ(range.back(), 0.08);
    // A range may run downward: 0.04 to 0.01 in 4 points is a step of -0.01.
    EXPECT_EQ(studyValuesOf("0.04:0.01:4", thickness), (std::vector<double>{0.04, 0.03, 0.02, 0.01}));

    // A temperature is absolute, an offset of the temperatures a difference.
    EXPECT_NEAR(studyValueOf("140 degF", studyKeyOf("inlet_temperature", study.data)).value, 60.0, 1e-12);
    // 9 degF as a difference is 9 / 1.8 = 5 K, with no origin added.
    EXPECT_DOUBLE_EQ(studyValueOf("9 degF", studyKeyOf("ambient.temperature.offset", study.data)).value, 5.0);
    // 36 m3/h is 36 / 3600 = 0.01 m3/s, and the unit keeps the spelling the user typed.
    const TypedValue flow = studyValueOf("36 m3/h", studyKeyOf("fluid.flow_rate", study.data));
    EXPECT_DOUBLE_EQ(flow.value, 0.01);
    EXPECT_EQ(flow.unit, "m3/h");
    // A degree range gives whole numbers: 0 to 3 in 4 points is 0, 1, 2, 3.
    EXPECT_EQ(studyValuesOf("0:3:4", studyKeyOf("ambient.velocity.degree", study.data)),
              (std::vector<double>{0, 1, 2, 3}));

    // Each label maps to the key to use and the message expected. The texts to type sit in the map
    // below under the same labels. A COUNT of 1 is refused because a range needs at least two
    // points.
    const std::map<std::string, std::pair<std::string, std::string>> refused = {
        {"kg", {"layers.2.thickness", "layers.2.thickness: \"kg\" is not a unit of length (m)"}},
        {"count", {"layers.2.thickness", "layers.2.thickness: the COUNT of \"0.01:0.02:1\" must be a whole "
                                         "number from 2 to 1000000"}},
        {"empty", {"layers.2.thickness", "layers.2.thickness: an empty value in \"0.01,,0.02\""}},
        {"degree", {"ambient.velocity.degree", "ambient.velocity.degree: \"1.5\" is not a whole number"}},
        {"factor", {"ambient.velocity.scale", "ambient.velocity.scale: \"2 m/s\": a factor takes no unit"}},
        {"words", {"fluid.flow_rate", "fluid.flow_rate: \"lots\" is not a number, or a number and a unit "
                                      "(\"20 mm\")"}},
    };
    const std::map<std::string, std::string> typed = {{"kg", "3 kg"},      {"count", "0.01:0.02:1"},
                                                      {"empty", "0.01,,0.02"}, {"degree", "1.5"},
                                                      {"factor", "2 m/s"}, {"words", "lots"}};
    // Each label's key is looked up anew, so a value is judged against the unit and kind of its
    // own key.
    for (const auto& [name, expected] : refused) {
        const StudyKey key = studyKeyOf(expected.first, study.data);
        EXPECT_EQ(refusal([&] { studyValuesOf(typed.at(name), key); }), expected.second) << name;
    }
}

// The same change is made in the legacy text and in the TOML case file. Only the characters of the
// named value are replaced.
TEST(StudyCaseText, ChangesOnlyTheValuesAKeyNamesInEitherForm) {
    for (const char* name : {"pelnarin.txt", "seawater-line.toml"}) {
        const StudyCase study = exampleCase(name);
        const std::string changed =
            withChanges(study.text, changesFor(study, studyKeyOf("layers.2.thickness", study.data), 0.035));
        // In the legacy form the thickness is the last number on the layer's line; in the case
        // file it is a `thickness =` entry.
        const std::string written = std::string(name) == "pelnarin.txt" ? "10 'Coating' 0.25 0.035\n"
                                                                         : "thickness = 0.035\n";
        EXPECT_NE(changed.find(written), std::string::npos) << name;
        // The old thickness takes 4 characters in the legacy file and 7 in the case file, and the
        // new "0.035" takes 5. A length differing by exactly that shows nothing else was
        // rewritten.
        EXPECT_EQ(changed.size(), study.text.size() - (std::string(name) == "pelnarin.txt" ? 4 : 7) + 5) << name;

        // A factor changes every point of the table, and nothing else.
        const StudyKey scale = studyKeyOf("ambient.velocity.scale", study.data);
        StudyCase scaled = study;
        scaled.text = withChanges(study.text, changesFor(study, scale, 3.0));
        // The data is read afresh from the example, so `scaled` differs from `study` only in its
        // text.
        scaled.data = exampleCase(name).data;
        // The changed text is written to a temporary folder and read back as the same kind of
        // case. The folder is removed when the lambda returns, after `reread` has been built.
        const StudyCase reread = [&] {
            testing::TempDir dir;
            dir.write(name, scaled.text);
            CasePlace place = study.place;
            place.inputPath = (dir.path() / name).string();
            place.folder = dir.path().string();
            return readStudyCase(place);
        }();
        // With a factor of 3, both velocity points read back as 1.5. The temperature table keeps
        // its 10.
        ASSERT_EQ(reread.data.velocity.points.size(), 2U);
        EXPECT_EQ(reread.data.velocity.points[0].value.value, 1.5) << name;
        EXPECT_EQ(reread.data.velocity.points[1].value.value, 1.5) << name;
        EXPECT_EQ(reread.data.temperature.points[0].value.value, 10.0) << name;
    }
}

TEST(StudyCaseText, RefusesAValueOfARepeatCount) {
    testing::TempDir dir;
    std::string text = testing::readFile(testing::sourcePath("examples/seawater-line/pelnarin.txt"));
    // The 10 characters "21 0.0 0.5" are replaced by a repeat count, so the velocity value is
    // given only as r*c.
    text.replace(text.find("21 0.0 0.5"), 10, "21 2*0.5");
    dir.write("pelnarin.txt", text);
    CasePlace place{CaseKind::Legacy, dir.path().string(), (dir.path() / "pelnarin.txt").string(), {}};
    const StudyCase study = readStudyCase(place);
    // The scale is refused because its value is not written out on its own. The flow rate on an
    // ordinary line is still accepted.
    EXPECT_EQ(refusal([&] { checkChangeable(study, studyKeyOf("ambient.velocity.scale", study.data)); }),
              "ambient.velocity.scale has no value of its own in " + place.inputPath +
                  " (a null value, or one of a repeat count r*c): write its value out to vary it");
    EXPECT_EQ(refusal([&] { checkChangeable(study, studyKeyOf("fluid.flow_rate", study.data)); }), "(accepted)");
}

// 2 × 3 values give 6 cases, with the last key varying fastest. Case i takes flow value i / 3 and
// thickness value i % 3, so case 4 is (2, 20).
TEST(SweepPlan, TheLastKeyVariesFastestAndShardsShareTheIndices) {
    const StudyCase study = exampleCase("seawater-line.toml");
    const SweepPlan plan = sweepPlanOf({"fluid.flow_rate=1,2", "layers.1.thickness=10,20,30"}, study);
    ASSERT_EQ(plan.caseCount(), 6U);
    EXPECT_EQ(plan.valuesOf(0), (std::vector<double>{1, 10}));
    EXPECT_EQ(plan.valuesOf(2), (std::vector<double>{1, 30}));
    EXPECT_EQ(plan.valuesOf(4), (std::vector<double>{2, 20}));
    // Shard "2/4" takes the cases whose index % 4 is 1, counting shards from 1: 1 and 5 of six.
    // Shard 3 of 3 over two cases gets none.
    EXPECT_EQ(casesOfShard(6, shardOf("2/4")), (std::vector<std::size_t>{1, 5}));
    EXPECT_EQ(casesOfShard(2, shardOf("3/3")), (std::vector<std::size_t>{}));
    // Refused are: a shard of 0 or above the count, no slash, non-numbers, and a count of 0.
    for (const char* typed : {"0/3", "4/3", "1", "a/b", "1/0"}) {
        EXPECT_NE(refusal([&] { shardOf(typed); }), "(accepted)") << typed;
    }
    // A key given twice is refused, and so is a key with no "=VALUES".
    EXPECT_EQ(refusal([&] { sweepPlanOf({"fluid.flow_rate=1", "fluid.flow_rate=2"}, study); }),
              "--vary fluid.flow_rate is given more than once");
    EXPECT_EQ(refusal([&] { sweepPlanOf({"fluid.flow_rate"}, study); }),
              "--vary fluid.flow_rate: write KEY=VALUES (fluid.flow_rate=0.005,0.01)");
}

// Lines end in CRLF. The header has one column per varied key between index and end.
TEST(SweepTable, LinesAreRfc4180WithEveryNumberRoundTripping) {
    const StudyCase study = exampleCase("seawater-line.toml");
    const SweepPlan plan = sweepPlanOf({"fluid.flow_rate=0.1"}, study);
    EXPECT_EQ(sweepTableHeader(plan),
              "index,fluid.flow_rate,end,status,message,outlet_temperature,heat_to_medium,heat_per_metre,"
              "mean_coefficient,coefficient_deviation,mass_flow_rate,modelled_length,warnings,"
              "largest_surface_temperature\r\n");
    CaseOutcome stopped;
    stopped.end = CaseEnd::Stop;
    stopped.status = 3;
    stopped.message = "a \"quoted\" stop, with a comma";
    stopped.warnings = 2;
    // The message contains a quote and a comma, so it is quoted with its quotes doubled. With no
    // figures, the seven figure cells and the last one stay empty, around the warnings count of 2.
    EXPECT_EQ(sweepTableRow(7, {0.1}, stopped), "7,0.1,stop,3,\"a \"\"quoted\"\" stop, with a comma\",,,,,,,,2,\r\n");
    CaseOutcome ok;
    ok.figures = CaseFigures{54.26153713242747, 239388.00701806362, 239.38800701806363, 5.0824223F, 2.1640815e-06F,
                             9.979999776929617, 1000.0, 101, 10.32648717516142};
    // A default CaseOutcome writes end ok, status 0 and 0 warnings. Floats are written with their
    // own short digits (5.0824223) and doubles with enough digits to read back; 1000.0 is written
    // as "1000".
    EXPECT_EQ(sweepTableRow(0, {0.01}, ok),
              "0,0.01,ok,0,,54.26153713242747,239388.00701806362,239.38800701806363,5.0824223,2.1640815e-06,"
              "9.979999776929617,1000,0,10.32648717516142\r\n");
    // The leading and trailing CRLF are dropped, and the inner line break becomes one space.
    EXPECT_EQ(oneLine("\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"),
              "run-time error M6101: MATH - floating-point error: invalid");
}

TEST(CaseOutcome, PassesFromTheChildWholeOrAsTheReportOfItsEnd) {
    CaseOutcome sent;
    sent.end = CaseEnd::Ok;
    sent.warnings = 1;
    // 1/3 and -2.5e-300 have no short decimal form. The exact equality below shows the record
    // carries them bit for bit, and an absent heat per metre stays absent.
    sent.figures = CaseFigures{1.0 / 3.0, -2.5e-300, std::nullopt, 0.1F, 1e-30F, 9.979999776929617, 0.0, 1, -40.25};
    sent.message = "";
    ChildEnd child;
    child.answer = outcomeRecord(sent);
    const CaseOutcome got = outcomeOfChild(child);
    ASSERT_TRUE(got.figures);
    EXPECT_EQ(got.figures->outletTemperature, sent.figures->outletTemperature);
    EXPECT_EQ(got.figures->heatToMedium, sent.figures->heatToMedium);
    EXPECT_FALSE(got.figures->heatPerMetre);
    EXPECT_EQ(got.figures->coefficientDeviation, sent.figures->coefficientDeviation);
    EXPECT_EQ(got.figures->largestSurfaceTemperature, sent.figures->largestSurfaceTemperature);
    EXPECT_EQ(got.warnings, 1U);

    // This child wrote no answer, so its outcome is a report. The status comes from its exit
    // status and the message from its console folded onto one line.
    ChildEnd trapped;
    trapped.console = "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n";
    trapped.exitStatus = 1;
    const CaseOutcome fault = outcomeOfChild(trapped);
    EXPECT_EQ(fault.end, CaseEnd::Report);
    EXPECT_EQ(fault.status, 1);
    EXPECT_EQ(fault.message, "run-time error M6103: MATH - floating-point error: divide by zero");

    ChildEnd killed;
    killed.signal = SIGKILL;
    EXPECT_EQ(outcomeOfChild(killed).message, "pelnar: the case was ended by signal 9 (SIGKILL)");
    // A child ended by a signal gets status 128 plus the signal number: 137 for SIGKILL.
    EXPECT_EQ(outcomeOfChild(killed).status, 128 + SIGKILL);
}

// Each task's standard output comes back as `console` and what it writes to `answerFd` as
// `answer`. Task 1 dies by a signal, and task 3 exits with 7 before writing an answer.
TEST(ChildProcesses, EachTaskEndsOnItsOwnAndTellsWhatItWrote) {
    std::map<std::size_t, ChildEnd> ends;
    runInChildren(
        5, 2,
        [](std::size_t task, int answerFd) {
            writeAll(STDOUT_FILENO, "console " + std::to_string(task));
            // SIGKILL: a sanitizer catches a SIGSEGV and exits instead.
            if (task == 1) ::raise(SIGKILL);
            if (task == 3) ::_exit(7);
            writeAll(answerFd, "answer " + std::to_string(task));
        },
        [&](std::size_t task, ChildEnd end) { ends[task] = std::move(end); });
    // All five tasks are reported exactly once, including the two that ended early.
    ASSERT_EQ(ends.size(), 5U);
    EXPECT_EQ(ends[0].answer, "answer 0");
    EXPECT_EQ(ends[0].console, "console 0");
    EXPECT_EQ(ends[1].signal, SIGKILL);
    EXPECT_EQ(ends[3].exitStatus, 7);
    EXPECT_EQ(ends[3].answer, "");
    EXPECT_EQ(ends[4].answer, "answer 4");
}

}  // namespace
}  // namespace pelnar
