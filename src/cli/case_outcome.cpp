/*
 * Runs a case inside the current process and reduces its end to a CaseOutcome: its figures, a stop
 * with the figures that decided it, or a one-line run-time report. runCaseText drives the run
 * through runFromText with a check-mode RunRecord, whose StopTaker listener keeps the stop
 * message, and sorts a caught RunEnd or bad_alloc into Stop or Report. For a case run in a child
 * process, outcomeRecord writes the outcome as fourteen newline-ended fields followed by the
 * message. outcomeOfChild reads that record back through outcomeOfRecord, or builds a report from
 * the child's console text and its exit status or signal.
 */
#include "cli/case_outcome.h"

#include <unistd.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <new>
#include <vector>

#include "app/run_sequence.h"
#include "cli/case_file.h"
#include "cli/case_run.h"
#include "cli/run_record.h"
#include "io/number_text.h"
#include "model/node_shares.h"
#include "runtime/catalogue.h"
#include "runtime/reports.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// Keeps the message of a stop, with the figures that decided it.
class StopTaker final : public RunRecord::Listener {
public:
    // Gives "message (because a; b)" for the figures ["a", "b"]. A later stop replaces the kept
    // message, so only the last one survives.
    void stopped(std::string_view message, const std::vector<std::string>& figures) override {
        std::string text(message);
        for (std::size_t k = 0; k < figures.size(); ++k) text += (k == 0 ? " (because " : "; ") + figures[k];
        if (!figures.empty()) text += ")";
        message_ = std::move(text);
    }
    const std::optional<std::string>& message() const { return message_; }

private:
    std::optional<std::string> message_;
};

// Gives none for a zero length or an overflowing quotient. |heat|/metres exceeds DBL_MAX only when
// |heat| > DBL_MAX·metres, which is possible only below 1 m, where that product cannot overflow.
// For example, 1e308 W over 0.01 m gives none, because DBL_MAX·0.01 is about 1.8e306.
std::optional<double> perMetre(double heat, double length) {
    const double metres = std::abs(length);
    if (metres == 0.0 || (metres < 1.0 && std::abs(heat) > DBL_MAX * metres)) return std::nullopt;
    return heat / length;
}

// The length is the element count times the element length, and there is one more node than
// elements: 100 elements of 0.5 m give 50 m and 101 nodes.
CaseFigures figuresOf(const RunState& state) {
    CaseFigures figures;
    figures.outletTemperature = outletTemperatureOf(state);
    figures.heatToMedium = heatToMediumOf(state);
    figures.meanCoefficient = state.statistics.meanCoefficient;
    figures.coefficientDeviation = state.statistics.coefficientDeviation;
    figures.massFlowRate = state.massFlowRate;
    figures.modelledLength = static_cast<double>(state.pipe.elementCount) * state.pipe.elementLength;
    figures.heatPerMetre = perMetre(figures.heatToMedium, figures.modelledLength);
    figures.nodes = static_cast<std::int64_t>(state.pipe.elementCount) + 1;
    figures.largestSurfaceTemperature = largestSurfaceTemperature(state);
    return figures;
}

// A legacy case reads the text through an InputSource in its folder. Any other case first stores
// the text as the record's kept input and parses it as a case file.
void runFromText(RecordWriter& writer, RunRecord& record, RunState& state, const CasePlace& place,
                 std::string_view text) {
    if (place.kind == CaseKind::Legacy) {
        InputSource source{place.folder, record.keptInput()};
        source.text = text;
        runCase(writer, record, state, source);
        return;
    }
    *record.keptInput() = std::string(text);
    const CaseData data = readCaseFile(text, place.inputPath);
    CaseFileReader reader(data, record.inputObserver());
    runCase(writer, record, state, reader);
}

// ---- The record between processes ----------------------------------------

template <class Number>
bool parsed(std::string_view text, Number& value) {
    // A field reads only when from_chars accepts all of it, so an empty field or trailing text
    // makes the whole record unreadable.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The first count − 1 fields end at a newline, and the last takes the whole rest. With too few
// newlines the result is empty, which the caller treats as unreadable.
std::vector<std::string_view> fieldsOf(std::string_view record, std::size_t count) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const auto end = record.find('\n');
        if (end == std::string_view::npos) return {};
        fields.push_back(record.substr(0, end));
        record.remove_prefix(end + 1);
    }
    fields.push_back(record);
    return fields;
}

// End, status, warnings, whether there are figures, the figures (whether
// there is a heat per metre before it), the node count, the largest surface
// temperature; the message last, whole.
constexpr std::size_t recordFields = 15;

// Reverses outcomeRecord field by field; an end outside 0 to 2, the three CaseEnd values, is
// rejected. The figures and the heat per metre are kept only where their flags are non-zero, so
// the zeros written for absent values never come back.
std::optional<CaseOutcome> outcomeOfRecord(std::string_view record) {
    const std::vector<std::string_view> fields = fieldsOf(record, recordFields);
    if (fields.size() != recordFields) return std::nullopt;
    CaseOutcome outcome;
    int end = 0;
    int hasFigures = 0;
    int hasPerMetre = 0;
    CaseFigures figures;
    double perMetreValue = 0.0;
    const bool read = parsed(fields[0], end) && parsed(fields[1], outcome.status) &&
                      parsed(fields[2], outcome.warnings) && parsed(fields[3], hasFigures) &&
                      parsed(fields[4], figures.outletTemperature) && parsed(fields[5], figures.heatToMedium) &&
                      parsed(fields[6], hasPerMetre) && parsed(fields[7], perMetreValue) &&
                      parsed(fields[8], figures.meanCoefficient) && parsed(fields[9], figures.coefficientDeviation) &&
                      parsed(fields[10], figures.massFlowRate) && parsed(fields[11], figures.modelledLength) &&
                      parsed(fields[12], figures.nodes) && parsed(fields[13], figures.largestSurfaceTemperature);
    if (!read || end < 0 || end > 2) return std::nullopt;
    outcome.end = static_cast<CaseEnd>(end);
    if (hasPerMetre != 0) figures.heatPerMetre = perMetreValue;
    if (hasFigures != 0) outcome.figures = figures;
    outcome.message = std::string(fields[14]);
    return outcome;
}

// sigabbrev_np gives the name without its SIG prefix, or null for an unknown number. Signal 11
// therefore reads "(SIGSEGV)", and an unknown signal gets no name.
std::string signalText(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return "pelnar: the case was ended by signal " + std::to_string(signal) +
           (name != nullptr ? " (SIG" + std::string(name) + ")" : std::string());
}

}  // namespace

// The figures are taken only after record.finished() returns, and a RunEnd thrown there is caught
// too. A rejected-input status counts as a Stop only if a stop message was taken; any other end
// becomes a Report located in the input. Warnings are counted on every path.
CaseOutcome runCaseText(const CasePlace& place, std::string_view text) {
    CaseOutcome outcome;
    RunState state;
    StopTaker stops;
    RunRecord record(state, RunRecord::Mode::Check, &stops);
    RecordWriter writer(STDERR_FILENO);
    try {
        runFromText(writer, record, state, place, text);
        record.finished();
        outcome.figures = figuresOf(state);
    } catch (const RunEnd& end) {
        outcome.status = end.exitStatus;
        if (end.exitStatus == rejectedInputStatus && stops.message()) {
            outcome.end = CaseEnd::Stop;
            outcome.message = oneLine(*stops.message());
        } else {
            outcome.end = CaseEnd::Report;
            outcome.message = oneLine(located(end, place.inputPath, record.inputText()).report);
        }
    } catch (const std::bad_alloc&) {
        outcome.end = CaseEnd::Report;
        outcome.status = runTimeErrorStatus;
        outcome.message = oneLine(memoryReport(reports::allocatableArray));
    }
    outcome.warnings = record.mistakeCount();
    return outcome;
}

// Absent figures are written as the zeros of a default CaseFigures, with their flags at 0. The
// message goes last without a newline, since the reader gives the last field the whole rest.
std::string outcomeRecord(const CaseOutcome& outcome) {
    const CaseFigures figures = outcome.figures.value_or(CaseFigures{});
    const std::string fields[] = {
        std::to_string(static_cast<int>(outcome.end)),
        std::to_string(outcome.status),
        std::to_string(outcome.warnings),
        outcome.figures ? "1" : "0",
        shortestText(figures.outletTemperature),
        shortestText(figures.heatToMedium),
        figures.heatPerMetre ? "1" : "0",
        shortestText(figures.heatPerMetre.value_or(0.0)),
        shortestText(figures.meanCoefficient),
        shortestText(figures.coefficientDeviation),
        shortestText(figures.massFlowRate),
        shortestText(figures.modelledLength),
        std::to_string(figures.nodes),
        shortestText(figures.largestSurfaceTemperature),
    };
    std::string record;
    for (const std::string& field : fields) record += field + "\n";
    return record + outcome.message;
}

// A child that exited 0 without a signal yields its record, if that record reads. Otherwise the
// status is 128 plus the signal (SIGSEGV, 11, gives 139) or the exit status. The message is the
// console text plus the signal's name, or the bare exit status when both are empty.
CaseOutcome outcomeOfChild(const ChildEnd& child) {
    if (child.exitStatus == 0 && child.signal == 0) {
        if (auto outcome = outcomeOfRecord(child.answer)) return *outcome;
    }
    CaseOutcome outcome;
    outcome.end = CaseEnd::Report;
    outcome.status = child.signal != 0 ? 128 + child.signal : child.exitStatus;
    std::string text = child.console;
    if (child.signal != 0) text += signalText(child.signal);
    if (text.empty()) text = "pelnar: the case ended with exit status " + std::to_string(child.exitStatus);
    outcome.message = oneLine(text);
    return outcome;
}

// The float mean coefficient is widened here, and a missing heat per metre stays none.
// isFigureName must list the same five names.
std::optional<double> figureNamed(const CaseFigures& figures, std::string_view name) {
    if (name == "outlet_temperature") return figures.outletTemperature;
    if (name == "heat_to_medium") return figures.heatToMedium;
    if (name == "heat_per_metre") return figures.heatPerMetre;
    if (name == "mean_coefficient") return static_cast<double>(figures.meanCoefficient);
    if (name == "largest_surface_temperature") return figures.largestSurfaceTemperature;
    return std::nullopt;
}

bool isFigureName(std::string_view name) {
    return name == "outlet_temperature" || name == "heat_to_medium" || name == "heat_per_metre" ||
           name == "mean_coefficient" || name == "largest_surface_temperature";
}

// Parts between \r or \n are trimmed of blanks and tabs, dropped when empty and joined by one
// blank, so "a \r\n  b\n" gives "a b".
std::string oneLine(std::string_view text) {
    std::string line;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        std::string_view part = text.substr(0, end);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
        if (!part.empty()) line += (line.empty() ? "" : " ") + visibleText(part);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return line;
}

}  // namespace pelnar
