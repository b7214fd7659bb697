/*
 * Keeps the account of a run: the run sequence calls these hooks, and they record each input line,
 * each derived figure and each warning in vectors. In check mode they also write every entry at
 * once, with control characters made visible. Input records wait in a map ordered by line until
 * the next step, pause, stop or end shows them, so lines come out in file order whatever order
 * they were read in. In check mode the constructor installs fault epilogues on standard output and
 * the destructor clears them, so a trapped arithmetic fault ends the account with its report and
 * exit status.
 */
#include "app/run_account.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "io/number_text.h"
#include "model/element_march.h"
#include "model/profile_fit.h"
#include "numeric/fitted_polynomial.h"
#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/raw_output.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// Derived figures are shown to nine significant digits.
constexpr int figureDigits = 9;

// The thresholds of the warnings.
constexpr double transitionLow = 2000.0;
constexpr double transitionHigh = 4000.0;
constexpr double gnielinskiLowestReynolds = 3000.0;
constexpr double gnielinskiLowestPrandtl = 0.5;
constexpr double gnielinskiHighestPrandtl = 2000.0;
// Both are fractions, so 0.05 is the 5 % named in the warnings below.
constexpr double largestStepFraction = 0.05;
constexpr double largestMisfitShare = 0.05;

std::string figureText(double value) { return significantText(value, figureDigits); }

std::string endLine(int status) {
    return "The run would end here, with exit status " + std::to_string(status) + ".\n";
}

// A report's text on one line: its CR LF line ends taken out.
std::string reportLine(std::string_view report) {
    std::string line;
    for (std::size_t k = 0; k < report.size(); ++k) {
        // Each CR or LF becomes at most one blank and never a leading one, so "a\r\nb" becomes "a
        // b".
        if (report[k] == '\r' || report[k] == '\n') {
            if (!line.empty() && line.back() != ' ') line += ' ';
            continue;
        }
        line += report[k];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The text after a record's values, without the separators in front of it.
std::string_view afterSeparators(std::string_view text) {
    // Only the leading blanks, tabs and commas go, so " , note" gives "note", and text made of
    // separators alone gives an empty view.
    const auto first = text.find_first_not_of(" \t,");
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool startsLikeANumber(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    // Only the first character is looked at, so "-x" also counts; empty text never does.
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Whether any word of the text, between blanks, tabs and commas, reads as a
// number.
bool holdsNumbers(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // A missing separator gives the text's end. Because start skips exactly one separator, two
        // separators in a row give an empty word, and the test below rejects it.
        const auto end = std::min(text.find_first_of(" \t,", start), text.size());
        const std::string_view word = text.substr(start, end - start);
        double value = 0.0;
        const auto read = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must parse, so "12" and "1e3" count but "12abc" does not; std::from_chars
        // also rejects a leading '+'.
        if (!word.empty() && read.ec == std::errc{} && read.ptr == word.data() + word.size()) return true;
        start = end + 1;
    }
    return false;
}

std::string_view fitName(InputTable table) {
    // Any table other than the temperature table is named as the velocity fit.
    return table == InputTable::AmbientTemperature ? "ambient temperature fit" : "ambient velocity fit";
}

}  // namespace

RunAccount::RunAccount(std::string inputPath, Mode mode, CheckedText* out)
    : inputPath_(std::move(inputPath)), mode_(mode), out_(out) {
    // Keep mode writes no heading and installs no epilogue; the destructor clears one only in
    // check mode.
    if (mode_ != Mode::Check) return;
    write("Check of " + inputPath_ + " (no file is written)\n\n");
    // Each epilogue is built in full before any fault can happen, ending with the run-time error
    // status line.
    const auto epilogue = [](ReportText text) {
        return "report: run-time error " + std::string(text.number) + ": MATH - " + std::string(text.message) +
               "\n" + endLine(runTimeErrorStatus);
    };
    setFaultEpilogue(STDOUT_FILENO, epilogue(reports::invalidOperation), epilogue(reports::divideByZero),
                     epilogue(reports::overflow));
}

RunAccount::~RunAccount() {
    if (mode_ == Mode::Check) clearFaultEpilogue();
}

// Names and unread text come from the input: shown with their control
// characters made visible.
void RunAccount::write(std::string_view text) const {
    // In Keep mode, or without an output, nothing is written, but figure and warn still keep their
    // entries.
    if (mode_ == Mode::Check && out_ != nullptr) out_->write(visibleLines(text));
}

void RunAccount::figure(std::string_view name, std::string_view value) {
    // Kept in every mode, for the calculation sheet.
    figures_.push_back({std::string(name), std::string(value)});
    std::string line = "  ";
    line.append(name).append(": ").append(value).append("\n");
    write(line);
}

void RunAccount::warn(std::string_view text) {
    warnings_.emplace_back(text);
    std::string line = "warning: ";
    line.append(text).append("\n");
    write(line);
}

void RunAccount::recordRead(const InputRecord& record) {
    // A line shown already, or read again by its tag alone, keeps what it showed.
    if (record.line <= shownThrough_) return;
    const auto known = pending_.find(record.line);
    // A later full reading replaces a tag-only one, but a tag-only re-read never replaces what is
    // already pending.
    if (known != pending_.end() && record.tagOnly) return;
    pending_[record.line] = record;
    // Full row readings are appended in reading order, so row k of a table maps to
    // rowLines_[table][k]; profileFitted uses this to name the line of its worst row.
    if (!record.tagOnly && record.rowOf) rowLines_[*record.rowOf].push_back(record.line);
}

void RunAccount::showInput() {
    // The map iterates in ascending line number.
    for (const auto& [line, record] : pending_) showRecord(record);
    // The largest line shown becomes the limit below which recordRead drops every later record.
    if (!pending_.empty()) shownThrough_ = pending_.rbegin()->first;
    pending_.clear();
}

void RunAccount::showRecord(const InputRecord& record) {
    std::string meaning = record.what;
    for (std::size_t k = 0; k < record.fields.size(); ++k) {
        const auto& [name, value] = record.fields[k];
        // For example, what "pipe" with fields ("length","10") and ("","0.5") gives "pipe: length
        // 10, 0.5"; an unnamed first field is joined with " = " instead of ": ".
        meaning += k == 0 ? (name.empty() ? " = " : ": ") : ", ";
        if (!name.empty()) meaning.append(name).append(" ");
        meaning += value;
    }
    // A tag-only table row was only counted in the counting pass.
    if (record.tagOnly && record.rowOf) meaning += " (counted, not read)";
    const std::string_view unread = afterSeparators(record.unread);
    lines_.push_back({record.line, meaning, std::string(unread)});
    std::string text = "line " + std::to_string(record.line) + ": " + meaning + "\n";
    if (!unread.empty()) text.append("  not read: ").append(unread).append("\n");
    write(text);
    // A heading is checked for a numeric word anywhere in its unread text; other records only for
    // a number-like first character, and tag-only records not at all.
    if (record.heading && holdsNumbers(unread)) {
        warn("this heading line holds numbers: a heading line may be missing, and the record after it taken "
             "as the heading and lost");
    } else if (!record.heading && !record.tagOnly && startsLikeANumber(unread)) {
        warn("the text after the values starts like a number: a decimal comma (write 0.5, not 0,5) or a value "
             "too many?");
    }
}

void RunAccount::elementCountFormed(const RunState& state) {
    figure("element count", std::to_string(state.pipe.elementCount));
    figure("node spacing", shortestText(state.pipe.elementLength));
}

void RunAccount::wallBuilt(const RunState& state) {
    // Layers are numbered from 1. state.wall and state.layers are created with the same size when
    // the layer table is read.
    for (std::size_t j = 0; j < state.wall.size(); ++j) {
        const LayerGeometry& layer = state.wall[j];
        figure("layer " + std::to_string(j + 1) + " (" + trimmedText(state.layers[j].name) + ")",
               "diameters " + figureText(layer.innerDiameter) + " to " + figureText(layer.outerDiameter) +
                   ", conduction term " + figureText(layer.resistance));
    }
}

void RunAccount::innerFlowComputed(const RunState& state) {
    const InnerFlow& flow = state.innerFlow;
    figure("inner Reynolds number", figureText(flow.reynolds));
    figure("inner Prandtl number", figureText(flow.prandtl));
    figure("regime", flow.turbulent ? "turbulent" : "laminar");
    if (flow.turbulent) figure("friction factor", figureText(flow.frictionFactor));
    figure("inner Nusselt number", figureText(flow.nusselt));
    figure("inner coefficient", figureText(flow.coefficient));
    // The band is inclusive and is checked in both regimes, so a Reynolds number of 2500 warns
    // whether it is laminar or turbulent.
    if (flow.reynolds >= transitionLow && flow.reynolds <= transitionHigh) {
        warn("the inner Reynolds number lies between 2000 and 4000: the model switches from laminar to turbulent "
             "at 2300 with no transition band");
    }
    if (flow.turbulent && (flow.reynolds < gnielinskiLowestReynolds || flow.prandtl < gnielinskiLowestPrandtl ||
                           flow.prandtl > gnielinskiHighestPrandtl)) {
        warn("turbulent flow outside the range of its correlation (Reynolds number from 3000, Prandtl number 0.5 "
             "to 2000)");
    }
}

void RunAccount::profileFitted(InputTable table, const RunState& state, std::span<const double> positions,
                                 std::span<const double> values) {
    const ProfileFit& fit = table == InputTable::AmbientTemperature ? state.temperatureFit : state.velocityFit;
    const std::string_view name = fitName(table);
    // Three coefficients give degree 2, and degree + 1 = 3 terms are passed to fittedValue.
    const auto degree = static_cast<std::int32_t>(fit.coefficients.size()) - 1;
    std::string coefficients;
    for (const double c : fit.coefficients) coefficients += (coefficients.empty() ? "" : ", ") + figureText(c);
    figure(std::string(name) + ", degree " + std::to_string(degree) + ", coefficients", coefficients);

    // The fitted polynomial at each row, as at the nodes. A row far beyond
    // the nodes may take its single-precision sum out of range, which the
    // run never meets: the misfit is then not shown rather than trapped.
    double misfit = 0.0;
    std::size_t worst = 0;
    // The bounds start at the first value; with no rows, all bounds stay 0.
    double lowest = values.empty() ? 0.0 : values[0];
    double highest = lowest;
    double largestMagnitude = 0.0;
    const bool outOfRange = withTrapsHeld([&] {
        for (std::size_t k = 0; k < positions.size(); ++k) {
            // positions and values are read in step with each other. The strict > keeps the
            // earliest row when misfits tie.
            const double miss = std::fabs(fittedValue(positions[k], fit.coefficients.data(), degree + 1) - values[k]);
            if (miss > misfit) {
                misfit = miss;
                worst = k;
            }
            lowest = std::min(lowest, values[k]);
            highest = std::max(highest, values[k]);
            largestMagnitude = std::max(largestMagnitude, std::fabs(values[k]));
        }
    });
    // The table check below still runs when the misfit cannot be shown.
    if (outOfRange) {
        figure(std::string(name) + ", largest misfit", "beyond the single-precision range at a row");
        checkBeyondTable(name, state, fit);
        return;
    }
    const std::vector<std::int64_t>& lines = rowLines_[table];
    // The line is left out when no row line was recorded for the worst row.
    const std::string where = worst < lines.size() ? " at line " + std::to_string(lines[worst]) : "";
    figure(std::string(name) + ", largest misfit", figureText(misfit) + where);
    // With equal values the largest magnitude serves as the range: values 3, 3, 3 give a range of
    // 3, so a misfit above 0.15 warns. All-zero values give a range of 0, so any misfit above 0
    // warns.
    const double range = highest > lowest ? highest - lowest : largestMagnitude;
    if (misfit > largestMisfitShare * range) {
        warn(std::string(name) + " misses its table by more than 5 % of the table's range" +
             (highest > lowest ? "" : " (of its largest value, the values being equal)") + where +
             ": check the degree and the rows");
    }
    checkBeyondTable(name, state, fit);
}

// The first node whose coordinate lies past the table's last position, by
// rounding only (a node beyond that has stopped the run already).
void RunAccount::checkBeyondTable(std::string_view name, const RunState& state, const ProfileFit& fit) {
    double coordinate = 0.0;
    for (std::int64_t node = 1; node <= state.pipe.elementCount; ++node) {
        // Coordinates are built by repeated addition from 0, so rounding builds up as in a running
        // sum: 0.1 added ten times gives 0.9999999999999999, not 1.
        coordinate = fit.step + coordinate;
        if (coordinate > fit.largestPosition) {
            warn("node " + std::to_string(node) + " lies at " + shortestText(coordinate) + ", past the last position " +
                 shortestText(fit.largestPosition) + " of the table of the " + std::string(name) +
                 " by rounding: the fit is evaluated there past the table");
            // Only the first such node is warned about.
            return;
        }
    }
}

void RunAccount::elementsComputed(const RunState& state) {
    figure("outer Prandtl number", figureText(state.outerFlow.prandtl));
    figure("outer Reynolds number", figureText(state.outerFlow.lowestReynolds) + " to " +
                                        figureText(state.outerFlow.highestReynolds));
}

void RunAccount::marched(const RunState& state) {
    // Nodes are elements plus one, so the minmax range below is never empty.
    const auto nodes = static_cast<std::size_t>(state.pipe.elementCount) + 1;
    const double* coefficient = state.elementCoefficient.data();
    const auto [smallest, largest] = std::minmax_element(coefficient, coefficient + nodes);
    figure("coefficient per unit length", "smallest " + figureText(*smallest) + ", mean " +
                                              figureText(state.statistics.meanCoefficient) + ", largest " +
                                              figureText(*largest));
    figure("coefficient deviation", figureText(state.statistics.coefficientDeviation));
    figure("mass flow rate", figureText(state.massFlowRate));
    // The largest fraction of its difference from the medium that a step
    // takes off the fluid's temperature: 1 / denominator.
    double smallestDenominator = 0.0;
    // One denominator for each element, from up = 0 through nodes - 2.
    for (std::size_t up = 0; up + 1 < nodes; ++up) {
        const double denominator = stepDenominator(state.elementResistance[up], state.pipe.elementLength,
                                                   state.massFlowRate, static_cast<double>(state.fluid.specificHeat));
        // The first element seeds the minimum.
        if (up == 0 || denominator < smallestDenominator) smallestDenominator = denominator;
    }
    // With zero elements there is no step, and no fraction is shown.
    if (nodes > 1) {
        // A smallest denominator of 25 gives 0.04 and no warning; a smallest denominator of 10
        // gives 0.1 and a warning.
        const double fraction = 1.0 / smallestDenominator;
        figure("largest march step fraction", figureText(fraction));
        if (fraction > largestStepFraction) {
            warn("a march step takes more than 5 % of the difference between the fluid and the medium: the outlet "
                 "temperature depends on the element length; shorten the elements");
        }
    }
    figure("outlet temperature", figureText(outletTemperatureOf(state)));
    figure("heat to the medium", figureText(heatToMediumOf(state)));
}

void RunAccount::pause(RecordWriter& writer) {
    // Pending lines are shown first, so the account on screen reaches the record before the pause.
    showInput();
    if (mode_ != Mode::Check) {
        RunHooks::pause(writer);
        return;
    }
    // Checking never waits: it reports the pause and carries on.
    write("pause: " + std::string(stops::singularMatrix) +
          " (the run would wait here for an answer; the check goes on as after an empty one)\n");
}

void RunAccount::stop(RecordWriter& writer, std::string_view message) {
    showInput();
    // In Keep mode the base stop does not return, so only checking reaches the write and the throw
    // below.
    if (mode_ != Mode::Check) RunHooks::stop(writer, message);
    write("stop: " + std::string(message) + "\n" + endLine(rejectedInputStatus));
    // An empty report marks this end as already shown; reported relies on that.
    throw RunEnd{rejectedInputStatus, {}};
}

void RunAccount::finished(const RunState& state) {
    showInput();
    // The count is widened to 64 bits before adding one, so an element count of 2^31 - 1 cannot
    // overflow.
    write("\nThe run would end normally, with exit status 0: results for " +
          std::to_string(static_cast<std::int64_t>(state.pipe.elementCount) + 1) + " nodes. " +
          std::to_string(warnings_.size()) + (warnings_.size() == 1 ? " warning.\n" : " warnings.\n"));
}

void RunAccount::reported(const RunEnd& end, std::string_view location) {
    showInput();
    if (end.report.empty()) return;  // a stop, shown already
    std::string text = "report: " + reportLine(end.report) + "\n";
    // A location is appended only for read reports, which carry one.
    if (!location.empty()) text.append(location).append("\n");
    write(text + endLine(end.exitStatus));
}

}  // namespace pelnar
