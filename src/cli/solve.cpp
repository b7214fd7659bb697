#include "cli/solve.h"

#include <unistd.h>

#include <boost/math/tools/toms748_solve.hpp>
#include <algorithm>
#include <deque>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "app/process.h"
#include "cli/study_run.h"
#include "cli/study_values.h"
#include "io/number_text.h"
#include "runtime/fault_trap.h"
#include "runtime/raw_output.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// What to find, from the command line and the case.
struct SolvePlan {
    StudyKey key;
    StudyRange range;
    std::string figure;
    double target = 0.0;
    double tolerance = 0.0;
    std::int64_t maxRuns = defaultSolveRuns;
};

// The magnitude a target may have: its difference from any figure is then a
// double.
constexpr double largestTarget = 1e300;

SolvePlan solvePlanOf(const SolveCommand& command, const StudyCase& study) {
    SolvePlan plan;
    plan.key = studyKeyOf(command.find, study.data);
    if (plan.key.kind == StudyKeyKind::Degree) {
        throw StudyUsageError{plan.key.path + " is a whole number: solve finds a value that varies continuously"};
    }
    checkChangeable(study, plan.key);
    plan.range = studyRangeOf(command.in, plan.key);
    const auto equals = command.target.find('=');
    plan.figure = command.target.substr(0, equals);
    if (equals == std::string::npos || !isFigureName(plan.figure)) {
        throw StudyUsageError{"--for " + command.target +
                              ": write FIGURE=TARGET, FIGURE one of outlet_temperature, heat_to_medium, "
                              "heat_per_metre, mean_coefficient, largest_surface_temperature"};
    }
    const std::optional<double> target = plainNumber(std::string_view(command.target).substr(equals + 1));
    if (!target || std::abs(*target) > largestTarget) {
        throw StudyUsageError{"--for " + command.target + ": TARGET must be a number in the figure's unit"};
    }
    plan.target = *target;
    // A temperature's tolerance is a difference of temperatures.
    StudyKey toleranceKey = plan.key;
    if (toleranceKey.quantity == Quantity::Temperature) toleranceKey.quantity = Quantity::TemperatureDifference;
    const double width = plan.range.high.value - plan.range.low.value;
    plan.tolerance = command.tolerance ? studyValueOf(*command.tolerance, toleranceKey).value
                                       : width * defaultSolveTolerance;
    if (!(plan.tolerance > 0.0)) throw StudyUsageError{"--tolerance must be greater than 0"};
    if (command.maxRuns) {
        if (*command.maxRuns < 3) throw StudyUsageError{"--max-runs must be 3 or more"};
        plan.maxRuns = *command.maxRuns;
    }
    return plan;
}

// A run of the solve: the key's value, how the case ended, its figure.
struct Evaluation {
    double value = 0.0;
    CaseOutcome outcome;
    std::optional<double> figure;
};

// Every run of the solve, each in a child process of its own, each value
// run once.
class Evaluations {
public:
    Evaluations(const StudyCase& study, const SolvePlan& plan) : study_(study), plan_(plan) {}

    const Evaluation& at(double value) {
        for (const Evaluation& run : runs_) {
            if (run.value == value) return run;
        }
        Evaluation run{value, runStudyCaseInChild(study_, [&] { return caseText(value); }), std::nullopt};
        if (run.outcome.figures) run.figure = figureNamed(*run.outcome.figures, plan_.figure);
        runs_.push_back(std::move(run));
        return runs_.back();
    }

    std::string caseText(double value) const {
        return withChanges(study_.text, changesFor(study_, plan_.key, value));
    }
    std::size_t count() const { return runs_.size(); }
    // The runs that gave the figure, in the order of their values.
    std::vector<Evaluation> inOrder() const {
        std::vector<Evaluation> runs;
        for (const Evaluation& run : runs_) {
            if (run.figure) runs.push_back(run);
        }
        std::sort(runs.begin(), runs.end(), [](const Evaluation& a, const Evaluation& b) { return a.value < b.value; });
        return runs;
    }

private:
    const StudyCase& study_;
    const SolvePlan& plan_;
    std::deque<Evaluation> runs_;  // a run's place stays where it is as more are made
};

std::string valueText(const SolvePlan& plan, double value) {
    return shortestText(value) + " " + std::string(siUnitOf(plan.key));
}

// The value in the unit LO was typed in, where that was another.
std::string typedUnitText(const SolvePlan& plan, double value) {
    const std::string& unit = plan.range.low.unit;
    const std::optional<double> converted = inUnit(value, plan.key, unit);
    if (!converted) return {};
    return " (" + shortestText(*converted) + " " + visibleText(unit) + ")";
}

std::string figureText(const Evaluation& run) {
    return run.figure ? shortestText(*run.figure) : "no figure (" + run.outcome.message + ")";
}

[[noreturn]] void noAnswer(const std::string& text) { throw RunEnd{noAnswerStatus, "pelnar: " + text + "\n"}; }

std::string stoppedText(const Evaluation& run) {
    return std::string(run.outcome.end == CaseEnd::Stop ? "stopped" : "ended with a report") + ": " +
           run.outcome.message;
}

// The target must lie between the figures at the range's ends, each a
// normal end.
void checkEnds(const SolvePlan& plan, const Evaluation& low, const Evaluation& high) {
    const std::string at = " at " + plan.key.path + " = ";
    for (const auto* end : {&low, &high}) {
        if (end->figure) continue;
        const Evaluation& other = end == &low ? high : low;
        noAnswer("the run" + at + valueText(plan, end->value) + " (the " + (end == &low ? "low" : "high") +
                 " end of --in) " + stoppedText(*end) + "; the run" + at + valueText(plan, other.value) + " gives " +
                 plan.figure + " = " + figureText(other));
    }
    const double lowest = std::min(*low.figure, *high.figure);
    const double highest = std::max(*low.figure, *high.figure);
    if (plan.target < lowest || plan.target > highest) {
        noAnswer(plan.figure + " = " + shortestText(plan.target) + " is not between the figures at the ends of --in: " +
                 shortestText(*low.figure) + at + valueText(plan, low.value) + " and " + shortestText(*high.figure) +
                 at + valueText(plan, high.value));
    }
}

// A run inside the bracket that gives no figure ends the search.
struct StoppedInside {
    double value;
};

struct Search {
    std::pair<double, double> bracket;
    bool converged = false;
    std::optional<double> stoppedAt;
    std::string libraryFault;
    // Of the bracket's ends, the one whose figure is nearer the target, and
    // whether the figure changes across the bracket far more than its width
    // would explain (a jump).
    double nearer = 0.0;
    bool steep = false;
};

// The bracketing search, with the traps held: the library's arithmetic may
// raise flags, and a difference of figures may lie beyond a double. Each
// run is a child process, which arms the traps again for its case.
Search searchBracket(const SolvePlan& plan, Evaluations& runs, const Evaluation& low, const Evaluation& high) {
    Search search;
    const auto f = [&](double value) {
        const Evaluation& run = runs.at(value);
        if (!run.figure) throw StoppedInside{value};
        return *run.figure - plan.target;
    };
    const auto narrowEnough = [&](double a, double b) { return b - a <= plan.tolerance; };
    withTrapsHeld([&] {
        auto allowed = static_cast<boost::uintmax_t>(plan.maxRuns - 2);
        try {
            search.bracket = boost::math::tools::toms748_solve(f, low.value, high.value, *low.figure - plan.target,
                                                               *high.figure - plan.target, narrowEnough, allowed);
        } catch (const StoppedInside& stopped) {
            search.stoppedAt = stopped.value;
            return;
        } catch (const std::exception& fault) {
            search.libraryFault = fault.what();
            return;
        }
        const auto [a, b] = search.bracket;
        search.converged = a == b || narrowEnough(a, b);
        const double figureA = *runs.at(a).figure;
        const double figureB = *runs.at(b).figure;
        search.nearer = std::abs(figureA - plan.target) <= std::abs(figureB - plan.target) ? a : b;
        const double span = std::abs(*high.figure - *low.figure);
        search.steep = std::abs(figureB - figureA) > 1e-3 * span;
    });
    return search;
}

// Where the figure rises and falls over the runs made: none when it is
// monotone over them.
std::optional<std::string> notMonotone(const SolvePlan& plan, const std::vector<Evaluation>& runs) {
    bool rises = false;
    bool falls = false;
    for (std::size_t k = 1; k < runs.size(); ++k) {
        rises = rises || *runs[k].figure > *runs[k - 1].figure;
        falls = falls || *runs[k].figure < *runs[k - 1].figure;
        if (rises && falls) {
            return "note: " + plan.figure + " is not monotone in " + plan.key.path + " over --in: it turns between " +
                   valueText(plan, runs[k - 2].value) + " and " + valueText(plan, runs[k].value) +
                   ", so other values may reach the target as well\n";
        }
    }
    return std::nullopt;
}

// The answer on standard output; a failure to write it, but for a reader
// that has gone, ends the run with its report.
void show(const std::string& answer) {
    CheckedText out(STDOUT_FILENO);
    out.write(answer);
    if (out.error() != 0 && out.error() != EPIPE) {
        throw RunEnd{runTimeErrorStatus, cannotWriteReport(standardOutputName, out.error())};
    }
}

void solve(const SolveCommand& command) {
    const StudyCase study = readStudyCaseAt(command.place);
    SolvePlan plan;
    try {
        plan = solvePlanOf(command, study);
    } catch (const StudyUsageError& error) {
        throw studyUsageEnd(error, "solve");
    }
    std::vector<OutputTarget> targets;
    if (command.writeCase) targets.push_back(studyOutputTarget("--write-case", *command.writeCase));
    checkStudyOutputs(targets, study.place.inputPath);

    Evaluations runs(study, plan);
    const Evaluation low = runs.at(plan.range.low.value);
    const Evaluation high = runs.at(plan.range.high.value);
    checkEnds(plan, low, high);
    const Search search = searchBracket(plan, runs, low, high);
    if (search.stoppedAt) {
        const Evaluation& stopped = runs.at(*search.stoppedAt);
        noAnswer("the run at " + plan.key.path + " = " + valueText(plan, stopped.value) + " inside --in " +
                 stoppedText(stopped) + " (after " + std::to_string(runs.count()) + " runs)");
    }
    if (!search.libraryFault.empty()) noAnswer("the search failed: " + visibleText(search.libraryFault));

    const auto [a, b] = search.bracket;
    const Evaluation& found = runs.at(search.nearer);
    const Evaluation& endA = runs.at(a);
    const Evaluation& endB = runs.at(b);
    std::string answer = "found: " + plan.key.path + " = " + valueText(plan, found.value) + typedUnitText(plan, found.value) +
                         "\n" + plan.figure + ": " + shortestText(*found.figure) + " (target " +
                         shortestText(plan.target) + ")\n" + "bracket: " + shortestText(a) + " to " + valueText(plan, b) +
                         "\n" + "runs: " + std::to_string(runs.count()) + "\n";
    const bool jump = search.converged && a != b &&
                      (endA.outcome.figures->nodes != endB.outcome.figures->nodes || search.steep);
    if (const auto note = notMonotone(plan, runs.inOrder())) writeAll(STDERR_FILENO, *note);
    if (!search.converged) {
        show(answer);
        noAnswer("the bracket is still wider than the tolerance (" + shortestText(plan.tolerance) + ") after " +
                 std::to_string(runs.count()) + " runs; allow more with --max-runs or a wider --tolerance");
    }
    if (jump) {
        show(answer);
        const std::string nodes =
            endA.outcome.figures->nodes != endB.outcome.figures->nodes
                ? " (the element count changes there: " + std::to_string(endA.outcome.figures->nodes) + " to " +
                      std::to_string(endB.outcome.figures->nodes) + " nodes)"
                : std::string();
        noAnswer(plan.figure + " jumps across the target between " + shortestText(a) + " and " + valueText(plan, b) +
                 nodes + ", from " + shortestText(*endA.figure) + " to " + shortestText(*endB.figure) +
                 ": no value in --in gives " + shortestText(plan.target));
    }
    if (command.writeCase) {
        const std::string text = runs.caseText(found.value);
        writeOutputs({{targets.front(), [&text](OutputStream& stream) { stream.write(text); }}});
        answer += "case: " + visibleText(*command.writeCase) + "\n";
    }
    show(answer);
}

}  // namespace

int runSolveCommand(const SolveCommand& command) {
    return runProcess([&](RecordWriter&) { solve(command); });
}

}  // namespace pelnar
