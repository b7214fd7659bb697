#include "cli/case_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_file.h"
#include "app/process.h"
#include "app/results_file.h"
#include "app/run_sequence.h"
#include "cli/case_file.h"
#include "cli/case_outputs.h"
#include "cli/case_place.h"
#include "cli/record_listeners.h"
#include "cli/run_record.h"
#include "io/number_text.h"
#include "model/node_shares.h"
#include "runtime/fault_trap.h"
#include "runtime/output_set.h"
#include "runtime/raw_output.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// The length of a line of the input shown with a read report.
constexpr std::size_t shownLineLength = 70;

}  // namespace

std::string locationOf(const ReadPlace& place, const std::string& inputPath, std::string_view inputText) {
    if (place.atEnd) return "  at the end of " + visibleText(inputPath);
    return "  at line " + std::to_string(place.line) + " of " + visibleText(inputPath) + ": " +
           visibleText(inputLine(inputText, place.line, shownLineLength));
}

RunEnd located(const RunEnd& end, const std::string& inputPath, std::string_view inputText) {
    if (!end.readPlace) return end;
    RunEnd withPlace = end;
    withPlace.report += locationOf(*end.readPlace, inputPath, inputText) + "\r\n";
    return withPlace;
}

namespace {

// The line a report of the input or of an arithmetic fault ends with in a
// run: the account of --check shows what led to it.
std::string checkHint(const std::string& checkCommand) {
    return "pelnar: for the input as read and the figures of each step, run: " + visibleText(checkCommand) + "\n";
}

// The case's input given to the run: the legacy file read as the run goes,
// or the case file read whole first. The record keeps the text it was read
// from.
void runFromPlace(RecordWriter& writer, RunRecord& record, RunState& state, const CasePlace& place) {
    if (place.kind == CaseKind::Legacy) {
        runCase(writer, record, state, InputSource{place.folder, record.keptInput()});
        return;
    }
    std::string& text = *record.keptInput();
    text = readCaseText(place.inputPath);
    const CaseData data = readCaseFile(text, place.inputPath);
    CaseFileReader reader(data, record.inputObserver());
    runCase(writer, record, state, reader);
}

std::string summaryOf(const RunState& state, const CasePlace& place, std::size_t warnings) {
    return "results: " + visibleText(place.resultsPath) + "\n" + "nodes: " +
           std::to_string(static_cast<std::int64_t>(state.pipe.elementCount) + 1) + "\n" +
           "outlet temperature: " + significantText(outletTemperatureOf(state), 10) + "\n" +
           "heat to medium: " + significantText(heatToMediumOf(state), 10) + "\n" +
           "largest surface temperature: " + significantText(largestSurfaceTemperature(state), 10) + "\n" +
           "mean coefficient: " + significantText(state.statistics.meanCoefficient, 7) + "\n" +
           "modelled length: " +
           significantText(static_cast<double>(state.pipe.elementCount) * state.pipe.elementLength, 10) + "\n" +
           "warnings: " + std::to_string(warnings) + "\n";
}

std::string currentFolder() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string(".") : path.string();
}

// A path as seen from the folder pelnar was started in, whatever folder the
// run then works in.
std::string fromStartFolder(const std::string& path, const std::string& startFolder) {
    return path.starts_with('/') ? path : startFolder + "/" + path;
}

// A file asked for on the command line, as an output target.
std::optional<OutputTarget> askedFor(std::string_view option, const std::optional<std::string>& typed,
                                     const std::string& startFolder) {
    if (!typed) return std::nullopt;
    if (*typed == "-") return OutputTarget{std::string(option), std::string(standardOutputName), "-"};
    return OutputTarget{std::string(option), *typed, fromStartFolder(*typed, startFolder)};
}

CaseOutputs caseOutputs(const CaseOptions& options, const CasePlace& place) {
    const std::string startFolder = currentFolder();
    return {OutputTarget{"", place.resultsPath, fromStartFolder(place.resultsPath, startFolder)},
            askedFor("--csv", options.csv, startFolder),
            askedFor("--plot", options.plot, startFolder),
            askedFor("--report", options.report, startFolder),
            place.inputPath};
}

// A failed write of the text on standard output ends the run with its
// report, added to any the run ended with; a reader that has gone is no
// failure.
void reportUnwrittenText(const CheckedText& out, std::optional<RunEnd>& end) {
    if (out.error() == 0 || out.error() == EPIPE) return;
    RunEnd failed{runTimeErrorStatus,
                  (end ? end->report : std::string()) + cannotWriteReport(standardOutputName, out.error())};
    end = std::move(failed);
}

// --check: the account on standard output as the run goes, no file written.
void checkCase(RecordWriter& writer, const CaseOptions& options, const CasePlace& place) {
    CheckedText out(STDOUT_FILENO);
    CheckAccount account(out, place.inputPath);
    RunState state;
    RunRecord record(state, RunRecord::Mode::Check, &account);
    std::optional<RunEnd> ended;
    try {
        runFromPlace(writer, record, state, place);
        record.finished();
        account.finished(static_cast<std::int64_t>(state.pipe.elementCount) + 1, record.warnings(), options.strict);
        if (options.strict && record.mistakeCount() > 0) ended = RunEnd{strictWarningStatus, {}};
    } catch (const RunEnd& end) {
        account.reported(end.report, end.exitStatus,
                         end.readPlace ? locationOf(*end.readPlace, place.inputPath, record.inputText()) : std::string());
        ended = located(end, place.inputPath, record.inputText());
    }
    reportUnwrittenText(out, ended);
    if (ended) throw *ended;
}

// A run that writes its results file and every file asked for, then the
// summary: on standard output, or on standard error where standard output
// carries one of the files. Likely mistakes in the input are shown on
// standard error as they are found.
void runWithOutputs(RecordWriter& writer, const CaseOptions& options, const CaseOutputs& outputs,
                    const CasePlace& place) {
    const std::string checkCommand = "pelnar --check" + (options.place ? " " + *options.place : std::string());
    RunState state;
    RunWarnings warnings(checkCommand);
    RunRecord record(state, RunRecord::Mode::Run, &warnings);
    // The CSV table lists the velocities and the plot draws them.
    if (outputs.csv || outputs.plot || outputs.report) record.keepVelocities();
    const std::string hint = checkHint(checkCommand);
    setFaultEpilogue(STDERR_FILENO, hint, hint, hint);
    try {
        runFromPlace(writer, record, state, place);
        record.finished();
        if (options.strict && record.mistakeCount() > 0) {
            throw RunEnd{strictWarningStatus, "pelnar: --strict: the input holds " +
                                                  std::to_string(record.mistakeCount()) +
                                                  (record.mistakeCount() == 1 ? " warning" : " warnings") +
                                                  "; no file was written\n"};
        }
        writeCaseOutputs(writer, state, record, outputs);
    } catch (const RunEnd& end) {
        RunEnd withPlace = located(end, place.inputPath, record.inputText());
        if (end.readPlace) withPlace.report += hint;
        throw withPlace;
    }
    clearFaultEpilogue();
    if (options.quiet) return;
    CheckedText out(outputs.toStandardOutput() ? STDERR_FILENO : STDOUT_FILENO);
    out.write(summaryOf(state, place, record.mistakeCount()));
    std::optional<RunEnd> ended;
    if (!outputs.toStandardOutput()) reportUnwrittenText(out, ended);
    if (ended) throw *ended;
}

}  // namespace

int runCaseCommand(const CaseOptions& options) {
    const auto placed = placeOf(options.place);
    if (const auto* end = std::get_if<RunEnd>(&placed)) {
        writeAll(STDERR_FILENO, end->report);
        return end->exitStatus;
    }
    const CasePlace& place = std::get<CasePlace>(placed);
    const CaseOutputs outputs = caseOutputs(options, place);
    if (!options.check) {
        const std::vector<OutputTarget> targets = outputs.targets();
        if (const auto collision = collisionAmong(targets, place.inputPath)) {
            writeAll(STDERR_FILENO, "pelnar: " + *collision + " (see pelnar --help)\n");
            return usageErrorStatus;
        }
        if (const auto unwritable = unwritableAmong(targets)) {
            writeAll(STDERR_FILENO, *unwritable);
            return runTimeErrorStatus;
        }
    }
    if (options.check) return runProcess([&](RecordWriter& writer) { checkCase(writer, options, place); });
    const int console = outputs.toStandardOutput() ? STDERR_FILENO : STDOUT_FILENO;
    return runProcess([&](RecordWriter& writer) { runWithOutputs(writer, options, outputs, place); }, console);
}

}  // namespace pelnar
