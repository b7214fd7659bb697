/*
 * Runs pelnar sweep. It parses the --vary options into a SweepPlan, checks the output files, runs
 * every case of the chosen shard in child processes, and then writes a CSV table and, if asked, an
 * SVG plot. A plan numbers its cases in mixed radix over the keys' value lists, so an index alone
 * gives a case's values, its text and its table row. Each child builds and runs its own case text.
 * The parent stores outcomes by task number, so rows keep index order whatever order the children
 * finish in. Table and plot are written only after every case has ended.
 */
#include "cli/sweep.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <utility>

#include "app/process.h"
#include "cli/case_place.h"
#include "cli/study_values.h"
#include "cli/study_run.h"
#include "io/number_text.h"
#include "report/sweep_plot.h"
#include "runtime/output_set.h"
#include "runtime/raw_output.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// The columns after the varied keys, in the order in which sweepTableRow appends its fields; the
// two must change together.
constexpr std::string_view figureColumns =
    "end,status,message,outlet_temperature,heat_to_medium,heat_per_metre,mean_coefficient,coefficient_deviation,"
    "mass_flow_rate,modelled_length,warnings,largest_surface_temperature";

// RFC 4180 ends every line with CR LF.
constexpr std::string_view lineEnd = "\r\n";

// The return after the switch covers a value outside the three enumerators.
std::string_view endName(CaseEnd end) {
    switch (end) {
    case CaseEnd::Ok: return "ok";
    case CaseEnd::Stop: return "stop";
    case CaseEnd::Report: return "report";
    }
    return "report";
}

std::size_t wholeNumber(std::string_view text, std::string_view what) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Signs, blanks and trailing text are all refused: from_chars for an unsigned type takes only
    // digits, and the whole text must be used.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        throw StudyUsageError{std::string(what)};
    }
    return value;
}

// A line on standard error, where that is a terminal, saying how far the
// sweep has come; nothing where it is not.
class SweepProgress {
public:
    explicit SweepProgress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}

    void caseDone() {
        ++done_;
        if (!shown_) return;
        const auto now = Clock::now();
        // Redraws at most every 200 ms, but always for the last case, so the line can reach N of
        // N.
        if (done_ < total_ && now - lastShown_ < std::chrono::milliseconds(200)) return;
        lastShown_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // Time left is the mean time per case so far times the cases left: 10 of 40 done in 5 s
        // gives 0.5·30 = 15 s.
        const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
        // The leading \r returns to the start of the line, and ESC [K clears what a longer earlier
        // line left behind.
        writeAll(STDERR_FILENO, "\rsweep: " + std::to_string(done_) + " of " + std::to_string(total_) + " cases, " +
                                    significantText(elapsed, 2) + " s, about " + significantText(left, 2) +
                                    " s left\x1b[K");
    }

    // Takes the line away again.
    void finished() const {
        // Clears only when a line may have been drawn.
        if (shown_ && done_ > 0) writeAll(STDERR_FILENO, "\r\x1b[K");
    }

private:
    using Clock = std::chrono::steady_clock;
    std::size_t total_;
    std::size_t done_ = 0;
    bool shown_;
    Clock::time_point start_ = Clock::now();
    // Starting at start_ means cases that end within the first 200 ms draw no line, unless one of
    // them is the last.
    Clock::time_point lastShown_ = start_;
};

struct SweepOutputs {
    std::optional<OutputTarget> table;  // none: standard output
    std::optional<OutputTarget> plot;
    // Only targets naming files are returned, table then plot, for the collision and writability
    // checks; standard output is never among them.
    std::vector<OutputTarget> files() const {
        std::vector<OutputTarget> targets;
        for (const auto* target : {&table, &plot}) {
            if (*target) targets.push_back(**target);
        }
        return targets;
    }
};

SweepOutputs sweepOutputs(const SweepCommand& command) {
    SweepOutputs outputs;
    if (command.out) outputs.table = studyOutputTarget("--out", *command.out);
    if (command.plot) outputs.plot = studyOutputTarget("--plot", *command.plot);
    return outputs;
}

std::string tableText(const SweepPlan& plan, const std::vector<std::size_t>& cases,
                      const std::vector<CaseOutcome>& outcomes) {
    std::string text = sweepTableHeader(plan);
    // cases[k] and outcomes[k] share position k; the row's index is the case's index in the whole
    // sweep, not its place in the shard.
    for (std::size_t k = 0; k < cases.size(); ++k) text += sweepTableRow(cases[k], plan.valuesOf(cases[k]), outcomes[k]);
    return text;
}

// The outlet temperature and the heat to the medium against the one key's
// values.
std::string sweepPlotText(const SweepPlan& plan, const std::vector<std::size_t>& cases,
                          const std::vector<CaseOutcome>& outcomes, const StudyCase& study) {
    std::vector<report::SweepPoint> points;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // sweep refuses --plot unless exactly one key varies, so front() is that key's value; a
        // case without figures leaves both figures empty.
        report::SweepPoint point{plan.valuesOf(cases[k]).front(), std::nullopt, std::nullopt};
        if (outcomes[k].figures) {
            point.outletTemperature = outcomes[k].figures->outletTemperature;
            point.heatToMedium = outcomes[k].figures->heatToMedium;
        }
        points.push_back(point);
    }
    const StudyKey& key = plan.varied().front().key;
    return report::renderSweepPlot(points, {key.path, std::string(siUnitOf(key)), study.data.title});
}

void sweep(const SweepCommand& command) {
    const StudyCase study = readStudyCaseAt(command.place);
    // A plan with no keys, replaced inside the try; it is declared here so it outlives that block.
    SweepPlan plan({});
    // The default shard is 1/1, which takes every case.
    Shard shard;
    try {
        plan = sweepPlanOf(command.vary, study);
        if (command.shard) shard = shardOf(*command.shard);
        if (command.plot && plan.varied().size() != 1) {
            throw StudyUsageError{"--plot draws a sweep over one key; this one varies " +
                                  std::to_string(plan.varied().size())};
        }
    } catch (const StudyUsageError& error) {
        throw studyUsageEnd(error, "sweep");
    }
    const SweepOutputs outputs = sweepOutputs(command);
    // Outputs are checked before any case runs, so a clashing or unwritable path costs no
    // computation.
    checkStudyOutputs(outputs.files(), study.place.inputPath);

    const std::vector<std::size_t> cases = casesOfShard(plan.caseCount(), shard);
    std::vector<CaseOutcome> outcomes(cases.size());
    SweepProgress progress(cases.size());
    runInChildren(
        cases.size(), command.jobs.value_or(usableProcessors()),
        [&](std::size_t task, int answerFd) {
            // Each child builds its own case text, so a RunEnd from changesFor ends only that
            // case, as a Report.
            answerStudyCase(study, [&] { return sweepCaseText(study, plan, cases[task]); }, answerFd);
        },
        [&](std::size_t task, ChildEnd end) {
            // Outcomes are stored by task, so the order in which children finish does not matter;
            // progress is counted in the parent.
            outcomes[task] = outcomeOfChild(end);
            progress.caseDone();
        });
    progress.finished();

    std::vector<Output> written;
    const std::string table = tableText(plan, cases, outcomes);
    // Without --out the table goes to standard output, named "-".
    const OutputTarget tableTarget =
        outputs.table.value_or(OutputTarget{"--out", std::string(standardOutputName), "-"});
    // table is captured by reference and lives until writeOutputs returns.
    written.push_back({tableTarget, [&table](OutputStream& stream) { stream.write(table); }});
    if (outputs.plot) {
        const std::string plot = sweepPlotText(plan, cases, outcomes, study);
        // plot is captured by copy because the local string ends with this block, before
        // writeOutputs runs.
        written.push_back({*outputs.plot, [plot](OutputStream& stream) { stream.write(plot); }});
    }
    writeOutputs(written);
}

}  // namespace

SweepPlan::SweepPlan(std::vector<Varied> varied) : varied_(std::move(varied)) {
    // The case count is the product of the list sizes; sweepPlanOf keeps it within mostStudyCases.
    for (const Varied& key : varied_) count_ *= key.values.size();
}

std::vector<double> SweepPlan::valuesOf(std::size_t index) const {
    std::vector<double> values(varied_.size());
    // Mixed radix with the last key as the lowest digit: with sizes 2 then 3, index 4 gives 4 % 3
    // = 1 for the second key, then 4 / 3 = 1 and 1 % 2 = 1 for the first.
    for (std::size_t k = varied_.size(); k-- > 0;) {
        const std::size_t size = varied_[k].values.size();
        values[k] = varied_[k].values[index % size];
        index /= size;
    }
    return values;
}

SweepPlan sweepPlanOf(const std::vector<std::string>& vary, const StudyCase& study) {
    if (vary.empty()) throw StudyUsageError{"a sweep needs --vary KEY=VALUES"};
    std::vector<SweepPlan::Varied> varied;
    std::size_t count = 1;
    for (const std::string& typed : vary) {
        const auto equals = typed.find('=');
        if (equals == std::string::npos) {
            throw StudyUsageError{"--vary " + typed + ": write KEY=VALUES (fluid.flow_rate=0.005,0.01)"};
        }
        const StudyKey key = studyKeyOf(std::string_view(typed).substr(0, equals), study.data);
        // The same key given twice is refused by comparing paths as typed-and-resolved by
        // studyKeyOf.
        for (const SweepPlan::Varied& earlier : varied) {
            if (earlier.key.path == key.path) throw StudyUsageError{"--vary " + key.path + " is given more than once"};
        }
        // An unchangeable key is refused before its values are parsed.
        checkChangeable(study, key);
        std::vector<double> values = studyValuesOf(std::string_view(typed).substr(equals + 1), key);
        // Dividing rather than multiplying keeps the test from overflowing: with count 1000 and a
        // cap of 1000000, a key with 1001 values is refused.
        if (values.size() > mostStudyCases / count) {
            throw StudyUsageError{"the sweep would run more than " + std::to_string(mostStudyCases) + " cases"};
        }
        count *= values.size();
        varied.push_back({key, std::move(values)});
    }
    return SweepPlan(std::move(varied));
}

Shard shardOf(std::string_view typed) {
    const auto slash = typed.find('/');
    const std::string what = "--shard " + visibleText(typed) + ": write K/N, K from 1 to N (2/3)";
    if (slash == std::string_view::npos) throw StudyUsageError{what};
    const Shard shard{wholeNumber(typed.substr(0, slash), what), wholeNumber(typed.substr(slash + 1), what)};
    // An N of 0 fails here too, since K is at least 1.
    if (shard.k < 1 || shard.k > shard.n) throw StudyUsageError{what};
    return shard;
}

std::vector<std::size_t> casesOfShard(std::size_t caseCount, Shard shard) {
    std::vector<std::size_t> cases;
    // Index K-1, then every N-th: shard 2/3 of 8 cases takes 1, 4 and 7.
    for (std::size_t index = shard.k - 1; index < caseCount; index += shard.n) cases.push_back(index);
    return cases;
}

std::string sweepCaseText(const StudyCase& study, const SweepPlan& plan, std::size_t index) {
    const std::vector<double> values = plan.valuesOf(index);
    std::vector<TextChange> changes;
    for (std::size_t k = 0; k < values.size(); ++k) {
        for (TextChange& change : changesFor(study, plan.varied()[k].key, values[k])) {
            changes.push_back(std::move(change));
        }
    }
    // All keys' changes are applied together to the study's own text, so every span refers to the
    // original bytes and not to text already shifted by another change.
    return withChanges(study.text, std::move(changes));
}

std::string csvField(std::string_view text) {
    // Text without a comma, quote, CR or LF stays unquoted; other text is wrapped in quotes with
    // each quote doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

std::string sweepTableHeader(const SweepPlan& plan) {
    std::string header = "index";
    for (const SweepPlan::Varied& varied : plan.varied()) header += "," + csvField(varied.key.path);
    return header + "," + std::string(figureColumns) + std::string(lineEnd);
}

std::string sweepTableRow(std::size_t index, const std::vector<double>& values, const CaseOutcome& outcome) {
    std::string row = std::to_string(index);
    for (const double value : values) row += "," + shortestText(value);
    row += "," + std::string(endName(outcome.end)) + "," + std::to_string(outcome.status) + "," +
           csvField(outcome.message);
    // A missing figure leaves an empty field, so the columns stay aligned with the header.
    const auto figure = [&row](const std::optional<std::string>& text) { row += "," + text.value_or(""); };
    const std::optional<CaseFigures>& figures = outcome.figures;
    const auto shown = [&figures](auto member) -> std::optional<std::string> {
        if (!figures) return std::nullopt;
        return shortestText((*figures).*member);
    };
    figure(shown(&CaseFigures::outletTemperature));
    figure(shown(&CaseFigures::heatToMedium));
    // heatPerMetre is itself optional, so it is tested apart from the other figures.
    figure(figures && figures->heatPerMetre ? std::optional(shortestText(*figures->heatPerMetre)) : std::nullopt);
    figure(shown(&CaseFigures::meanCoefficient));
    figure(shown(&CaseFigures::coefficientDeviation));
    figure(shown(&CaseFigures::massFlowRate));
    figure(shown(&CaseFigures::modelledLength));
    // The warning count sits between modelled_length and largest_surface_temperature, as in
    // figureColumns.
    row += "," + std::to_string(outcome.warnings);
    figure(shown(&CaseFigures::largestSurfaceTemperature));
    return row + std::string(lineEnd);
}

int runSweepCommand(const SweepCommand& command) {
    return runProcess([&](RecordWriter&) { sweep(command); });
}

}  // namespace pelnar
