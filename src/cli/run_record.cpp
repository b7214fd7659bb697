/*
 * Keeps the record of one run: the input lines as read, derived figures and warnings, passing each
 * to an optional Listener as soon as it is stored. The run calls recordRead for each record it
 * reads and one step method after each stage; the step methods turn RunState into figures and
 * warnings that are tied to input lines through lineOf. Input records wait in pending_ per line
 * until showInput flushes them. It runs before every warning, pause, stop and at the end, so a
 * warning always follows the lines it is about. In Run mode, pause and stop also reach RunHooks.
 */
#include "cli/run_record.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "io/number_text.h"
#include "model/node_shares.h"
#include "numeric/fitted_polynomial.h"
#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/run_end.h"

namespace pelnar {

namespace {

// Derived figures are shown to nine significant digits.
constexpr int figureDigits = 9;

// Nine significant digits are used for every derived figure except the modelled length, which uses
// ten.
std::string figureText(double value) { return significantText(value, figureDigits); }

std::string_view fitName(InputTable table) {
    return table == InputTable::AmbientTemperature ? "ambient temperature fit" : "ambient velocity fit";
}

std::string_view tableUnit(InputTable table) { return table == InputTable::AmbientTemperature ? "°C" : "m/s"; }

// The text after a record's values, without the separators in front of it.
std::string_view afterSeparators(std::string_view text) {
    // Example: " ,\t12 m" gives "12 m"; text made only of separators gives an empty view.
    const auto first = text.find_first_not_of(" \t,");
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace

RunRecord::RunRecord(const RunState& state, Mode mode, Listener* listener)
    : state_(state), mode_(mode), listener_(listener) {}

// Returns the highest line number shown so far, or 0 when no line has been shown.
std::int64_t RunRecord::lastLine() const {
    std::int64_t last = 0;
    for (const Line& line : lines_) last = std::max(last, line.number);
    return last;
}

std::size_t RunRecord::mistakeCount() const {
    return static_cast<std::size_t>(std::count_if(warnings_.begin(), warnings_.end(), [](const Warning& w) {
        return w.kind == WarningKind::Mistake;
    }));
}

void RunRecord::figure(std::string name, std::string value, std::string unit) {
    // The listener gets the stored figure right away, before any later push_back can move it.
    figures_.push_back({std::move(name), std::move(value), std::move(unit)});
    if (listener_ != nullptr) listener_->figure(figures_.back());
}

// An empty optional is ignored, so the check helpers can return nothing when all is well.
void RunRecord::warn(std::optional<Warning> warning) {
    if (!warning) return;
    showInput();
    warnings_.push_back(std::move(*warning));
    if (listener_ != nullptr) listener_->warning(warnings_.back());
}

void RunRecord::warn(std::vector<Warning> warnings) {
    for (Warning& warning : warnings) warn(std::optional<Warning>(std::move(warning)));
}

// Returns 0 for a name never read with values, since tag-only reads do not enter linesByWhat_.
std::int64_t RunRecord::lineOf(const std::string& what) const {
    const auto known = linesByWhat_.find(what);
    return known == linesByWhat_.end() ? 0 : known->second;
}

// ---- Input ----------------------------------------------------------------------

void RunRecord::recordRead(const InputRecord& record) {
    // Only value reads give a name its line; a tag-only read of a table row counts the row
    // instead, and these counts become the stop figures.
    if (!record.tagOnly) linesByWhat_[record.what] = record.line;
    if (record.tagOnly && record.rowOf) ++countedRows_[*record.rowOf];
    // A line shown already keeps what it showed: the legacy file's records
    // are read again by their tag alone, and its rows again with their
    // values. A case file's lines come in the order the run takes their
    // values, one line holding several.
    if (shown_.contains({record.line, record.what})) return;
    // A tag-only re-read of a line that has already been shown adds nothing.
    if (record.tagOnly && shownLines_.contains(record.line)) return;
    std::vector<InputRecord>& atLine = pending_[record.line];
    if (record.tagOnly) {
        // A tag-only record only holds a line's place while nothing else is pending there.
        if (atLine.empty()) atLine.push_back(record);
        return;
    }
    // A value read replaces the line's placeholder and any earlier pending read of the same name,
    // so each name appears once per line.
    std::erase_if(atLine, [&](const InputRecord& earlier) { return earlier.tagOnly || earlier.what == record.what; });
    atLine.push_back(record);
    // These line numbers, kept in row order, let profileFitted name the input line of the worst
    // row.
    if (record.rowOf) rowLines_[*record.rowOf].push_back(record.line);
}

void RunRecord::showInput() {
    // Taken out first: a warning on a line warns through here again.
    std::map<std::int64_t, std::vector<InputRecord>> pending = std::move(pending_);
    // Clearing after the move leaves pending_ empty in a known state for records queued while
    // warning.
    pending_.clear();
    for (const auto& [line, records] : pending) {
        // Marking the line and the record as shown makes recordRead drop later re-reads of them.
        shownLines_.insert(line);
        for (const InputRecord& record : records) {
            shown_.insert({record.line, record.what});
            showRecord(record);
        }
    }
}

void RunRecord::showRecord(const InputRecord& record) {
    // Example: "bore" with one unnamed field "0.05" gives "bore = 0.05"; named fields give "what:
    // x 1, y 2".
    std::string meaning = record.what;
    for (std::size_t k = 0; k < record.fields.size(); ++k) {
        const auto& [name, value] = record.fields[k];
        meaning += k == 0 ? (name.empty() ? " = " : ": ") : ", ";
        if (!name.empty()) meaning.append(name).append(" ");
        meaning += value;
    }
    if (record.tagOnly && record.rowOf) meaning += " (counted, not read)";
    lines_.push_back({record.line, meaning, std::string(afterSeparators(record.unread))});
    if (listener_ != nullptr) listener_->line(lines_.back());
    // Headings are checked for stray numbers and value records for numbers after their values;
    // tag-only records are not checked.
    if (record.heading) {
        warn(numberInHeading(record.unread, record.line));
    } else if (!record.tagOnly) {
        warn(numberAfterValues(record.unread, record.line));
    }
}

// ---- Steps ----------------------------------------------------------------------

void RunRecord::pipeRead(const RunState& state) {
    warn(boreOutOfRange(state.pipe, lineOf("bore"), lineOf("roughness of the bore")));
}

void RunRecord::elementCountFormed(const RunState& state) {
    figure("element count", std::to_string(state.pipe.elementCount));
    figure("node spacing", shortestText(state.pipe.elementLength), "m");
    figure("modelled length",
           significantText(static_cast<double>(state.pipe.elementCount) * state.pipe.elementLength, 10), "m");
    warn(pipeShortened(state.pipe, lineOf("element length")));
}

void RunRecord::layersRead(const RunState& state) {
    for (std::size_t j = 0; j < state.layers.size(); ++j) {
        // Layers are numbered from 1, matching the names their input lines were recorded under.
        const std::string what = "layer " + std::to_string(j + 1);
        warn(layerOutOfRange(j + 1, state.layers[j], state.pipe.innerDiameter, lineOf(what)));
    }
}

void RunRecord::wallBuilt(const RunState& state) {
    for (std::size_t j = 0; j < state.wall.size(); ++j) {
        const LayerGeometry& layer = state.wall[j];
        const std::string name = "layer " + std::to_string(j + 1) + " (" + trimmedText(state.layers[j].name) + ")";
        figure(name + " diameters", figureText(layer.innerDiameter) + " to " + figureText(layer.outerDiameter), "m");
        figure(name + " conduction term", figureText(layer.resistance), "m·K/W");
    }
}

void RunRecord::fluidRead(const RunState& state) {
    const std::int64_t line = lineOf("conveyed fluid");
    warn(fluidOutOfRange("conveyed fluid", state.fluid, line));
    warn(flowTooFast(state.pipe, state.fluid, line));
}

void RunRecord::innerFlowComputed(const RunState& state) {
    const InnerFlow& flow = state.innerFlow;
    figure("inner Reynolds number", figureText(flow.reynolds));
    figure("inner Prandtl number", figureText(flow.prandtl));
    figure("regime", flow.turbulent ? "turbulent" : "laminar");
    if (flow.turbulent) figure("friction factor", figureText(flow.frictionFactor));
    figure("inner Nusselt number", figureText(flow.nusselt));
    figure("inner coefficient", figureText(flow.coefficient), "W/(m²·K)");
    const std::int64_t line = lineOf("conveyed fluid");
    warn(inTransitionBand(flow, line));
    warn(outsideTurbulentCorrelation(flow, line));
}

void RunRecord::mediumRead(const RunState& state) {
    // A buried pipe has soil around it, not a medium.
    if (state.extensions.surroundings.kind == SurroundingsKind::Buried) return;
    warn(fluidOutOfRange("surrounding medium", state.medium, lineOf("surrounding medium")));
}

void RunRecord::tableRead(InputTable table, std::span<const double> positions, std::span<const double> values) {
    tableInHand_ = table;
    // The table and its positions are kept so that a stop during the fit can report them.
    positionsInHand_.assign(positions.begin(), positions.end());
    if (table == InputTable::AmbientTemperature) {
        warn(mixedTemperatureScales(state_.inletTemperature, values, lineOf("inlet temperature")));
    }
}

void RunRecord::profileFitted(InputTable table, const RunState& state, std::span<const double> positions,
                              std::span<const double> values) {
    const ProfileFit& fit = table == InputTable::AmbientTemperature ? state.temperatureFit : state.velocityFit;
    const std::string_view name = fitName(table);
    // Example: three coefficients give degree 2, and degree + 1 terms are passed to fittedValue.
    const auto degree = static_cast<std::int32_t>(fit.coefficients.size()) - 1;
    std::string coefficients;
    for (const double c : fit.coefficients) coefficients += (coefficients.empty() ? "" : ", ") + figureText(c);
    figure(std::string(name) + ", degree " + std::to_string(degree) + ", coefficients", coefficients);

    // The fitted polynomial at each row, as at the nodes. A row far beyond
    // the nodes may take its single-precision sum out of range, which the
    // run never meets: the misfit is then not shown rather than trapped.
    double misfit = 0.0;
    std::size_t worst = 0;
    const bool outOfRange = withTrapsHeld([&] {
        for (std::size_t k = 0; k < positions.size(); ++k) {
            const double miss = std::fabs(fittedValue(positions[k], fit.coefficients.data(), degree + 1) - values[k]);
            // Strict comparison keeps the earliest row among equal misses; when every miss is
            // zero, row 0 stays the worst.
            if (miss > misfit) {
                misfit = miss;
                worst = k;
            }
        }
    });
    // When the sum leaves range, neither the misfit nor its line is known, so fitMissesTable is
    // skipped but nodePastTable still runs.
    if (outOfRange) {
        figure(std::string(name) + ", largest misfit", "beyond the single-precision range at a row");
    } else {
        const std::vector<std::int64_t>& lines = rowLines_[table];
        // A worst row without a recorded line gives 0, and the figure then omits " at line".
        const std::int64_t line = worst < lines.size() ? lines[worst] : 0;
        figure(std::string(name) + ", largest misfit",
               figureText(misfit) + (line > 0 ? " at line " + std::to_string(line) : std::string()),
               std::string(tableUnit(table)));
        warn(fitMissesTable(name, misfit, values, line));
    }
    warn(nodePastTable(name, state.pipe, fit));
}

void RunRecord::elementsComputed(const RunState& state) {
    if (state.extensions.surroundings.kind == SurroundingsKind::Buried) {
        // For buried pipes only the soil term of node 0 is shown, and no outer flow numbers are
        // given.
        figure("outer term of the soil", figureText(state.nodeTerms.outer[0]));
        return;
    }
    figure("outer Prandtl number", figureText(state.outerFlow.prandtl));
    figure("outer Reynolds number",
           figureText(state.outerFlow.lowestReynolds) + " to " + figureText(state.outerFlow.highestReynolds));
}

void RunRecord::marched(const RunState& state) {
    // Nodes are elements plus one, so 40 elements give 41 coefficients to scan.
    const auto nodes = static_cast<std::size_t>(state.pipe.elementCount) + 1;
    const double* coefficient = state.elementCoefficient.data();
    const auto [smallest, largest] = std::minmax_element(coefficient, coefficient + nodes);
    figure("coefficient per unit length",
           "smallest " + figureText(*smallest) + ", mean " + figureText(state.statistics.meanCoefficient) +
               ", largest " + figureText(*largest),
           "W/(m·K)");
    figure("coefficient deviation", figureText(state.statistics.coefficientDeviation), "W/(m·K)");
    figure("mass flow rate", figureText(state.massFlowRate), "kg/s");
    // The march step fraction is only computed when there is a step, that is, more than one node.
    if (nodes > 1) {
        const double fraction = largestMarchStepFraction(state);
        figure("largest march step fraction", figureText(fraction));
        warn(largeMarchStep(fraction));
    }
    figure("outlet temperature", figureText(outletTemperatureOf(state)), "°C");
    figure("heat to the medium", figureText(heatToMediumOf(state)), "W");
    surfacesFigures(state);
    // The regime can only vary along the pipe when viscosity follows a table.
    if (!state.extensions.viscosityTable.empty()) regimeFigures(state);
}

void RunRecord::surfacesFigures(const RunState& state) {
    const NodeSharesOf shares(state);
    const auto last = static_cast<std::size_t>(state.pipe.elementCount);
    // Only the two end nodes are shown, together with the largest surface temperature over the
    // pipe.
    const NodeShares first = shares.at(0);
    const NodeShares end = shares.at(last);
    figure("outer surface temperature",
           "first node " + figureText(first.surfaceTemperature) + ", last node " + figureText(end.surfaceTemperature) +
               ", largest " + figureText(largestSurfaceTemperature(state)),
           "°C");
    const auto sharesText = [](const NodeShares& node) {
        return "inner " + figureText(node.innerShare) + ", wall " + figureText(node.wallShare) + ", outer " +
               figureText(node.outerShare);
    };
    figure("term shares, first node", sharesText(first));
    figure("term shares, last node", sharesText(end));
}

// Where the inner flow's regime changes along the pipe, when the viscosity
// follows the temperature; and where the fluid leaves the viscosity table.
void RunRecord::regimeFigures(const RunState& state) {
    const NodeTerms& terms = state.nodeTerms;
    const auto last = static_cast<std::size_t>(state.pipe.elementCount);
    figure("inner Reynolds number, last node", figureText(terms.innerReynolds[last]));
    figure("regime, last node", terms.turbulent[last] != 0 ? "turbulent" : "laminar");
    constexpr std::size_t shownChanges = 5;
    std::string changes;
    std::size_t count = 0;
    // Each node is compared with the one before it; only the first five changes are listed.
    // Example: seven changes list five, then ", and 2 more"; node 4 at 0.25 m spacing is at 1 m.
    for (std::size_t n = 1; n <= last; ++n) {
        if (terms.turbulent[n] == terms.turbulent[n - 1]) continue;
        if (++count > shownChanges) continue;
        changes += (changes.empty() ? "" : ", ") + std::string(terms.turbulent[n] != 0 ? "to turbulent" : "to laminar") +
                   " at node " + std::to_string(n) + " (" +
                   figureText(static_cast<double>(n) * state.pipe.elementLength) + " m)";
    }
    if (count > shownChanges) changes += ", and " + std::to_string(count - shownChanges) + " more";
    figure("regime changes", changes.empty() ? "none" : changes);
    warn(beyondViscosityTableAlong(state.extensions.viscosityTable, state.fluidTemperature, state.pipe.elementLength,
                                   lineOf("viscosity table point 1")));
}

// Flushes input lines that no warning or stop has shown yet.
void RunRecord::finished() { showInput(); }

void RunRecord::pause(RecordWriter& writer) {
    showInput();
    // The listener hears of the pause before RunHooks waits, so a check describes the pause
    // without waiting.
    if (listener_ != nullptr) listener_->paused();
    if (mode_ == Mode::Run) RunHooks::pause(writer);
}

void RunRecord::stop(RecordWriter& writer, std::string_view message) {
    showInput();
    // A degree is checked once its table is counted, before it is read again.
    InputTable table = tableInHand_;
    if (message == stops::negativeTemperatureDegree || message == stops::temperatureOverfit) {
        table = InputTable::AmbientTemperature;
    } else if (message == stops::negativeVelocityDegree || message == stops::velocityOverfit) {
        table = InputTable::AmbientVelocity;
    }
    const TableInHand inHand{
        tableName(table), countedRows_[table],
        table == tableInHand_ ? std::span<const double>(positionsInHand_) : std::span<const double>()};
    if (listener_ != nullptr) listener_->stopped(message, stopFigures(message, state_, inHand));
    if (mode_ == Mode::Run) RunHooks::stop(writer, message);
    // stop never returns: it always ends the run with the rejected-input status, in either mode.
    throw RunEnd{rejectedInputStatus, {}};
}

}  // namespace pelnar
