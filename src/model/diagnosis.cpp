/*
 * Checks a run's input and figures against the fixed criteria and turns what it finds into
 * warnings, or, when the run has stopped, into phrases of the figures behind the stop. Small
 * helpers format numbers (`figure`, `limitText`, `rangeText`) and test closed ranges; every check
 * builds its text from them. Each public check returns nothing, or an empty vector, when its
 * criterion holds. `stopFigures` picks one explainer by the stop message, and that explainer forms
 * its figures again from the `RunState` and `TableInHand` it is given. The functions keep no state
 * between calls, so they may be called in any order.
 */
#include "model/diagnosis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "io/number_text.h"
#include "model/march.h"
#include "model/inner_flow.h"
#include "model/outer_flow.h"
#include "model/profile_fit.h"
#include "model/viscosity_table.h"
#include "runtime/catalogue.h"

namespace pelnar {

namespace {

// Figures are shown to six significant digits, without trailing zeros.
std::string figure(double value) {
    // Only the digits between the point and the exponent are trimmed. A text such as "1.50000e+03"
    // keeps "1.5" and its exponent, giving "1.5e+03". In "2.00000" every digit after the point is
    // a zero, so the point goes too, giving "2". A text with no point is returned as it came.
    std::string text = significantText(value, 6);
    const auto exponent = text.find('e');
    const auto point = text.find('.');
    if (point == std::string::npos) return text;
    auto end = exponent == std::string::npos ? text.size() : exponent;
    auto last = end;
    while (last > point + 1 && text[last - 1] == '0') --last;
    if (last == point + 1) --last;
    text.erase(last, end - last);
    return text;
}

// A limit or an input value as written: whole numbers in full (5000000,
// not 5e+06), others in their shortest form.
std::string limitText(double value) {
    // Whole values below 1e15 in magnitude go through a long long, which holds them exactly, so
    // 5000000 shows in full. Larger or fractional values, such as 0.5, take the shortest form.
    if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    return shortestText(value);
}

Warning mistake(std::string text, std::int64_t line) { return {WarningKind::Mistake, std::move(text), line}; }
Warning advisory(std::string text, std::int64_t line = 0) { return {WarningKind::Advisory, std::move(text), line}; }

// Both ends are included. A NaN fails both comparisons, so it counts as outside.
bool inside(double value, criteria::Range range) { return value >= range.lowest && value <= range.highest; }

std::string rangeText(criteria::Range range, std::string_view unit) {
    return limitText(range.lowest) + " to " + limitText(range.highest) + " " + std::string(unit);
}

// Whether any word of the text, between blanks, tabs and commas, reads as a
// number.
bool holdsNumbers(std::string_view text) {
    // Runs of separators give empty words, which the check below skips. `from_chars` reads no
    // leading plus sign, so "+5" does not count. It does read "inf" and "nan", so those words
    // count as numbers.
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find_first_of(" \t,", start), text.size());
        const std::string_view word = text.substr(start, end - start);
        double value = 0.0;
        const auto read = std::from_chars(word.data(), word.data() + word.size(), value);
        if (!word.empty() && read.ec == std::errc{} && read.ptr == word.data() + word.size()) return true;
        // When the last word ends the text, `end` is its size, `start` moves past it and the loop
        // ends.
        start = end + 1;
    }
    return false;
}

// The text after a record's values, without the separators in front of it.
std::string_view afterSeparators(std::string_view text) {
    // A text made only of separators, or an empty one, gives an empty view, which
    // `startsLikeANumber` rejects.
    const auto first = text.find_first_not_of(" \t,");
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool startsLikeANumber(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    // A leading sign or point counts, so "-1" and ".5" start like numbers while a word does not.
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// One property of a fluid against the range of real fluids, with what a
// value below or above it usually means.
struct FluidProperty {
    std::string_view name;
    double value;
    std::string text;  // as read, in the precision it is kept in
    criteria::Range range;
    std::string_view unit;
    std::string_view belowMeans;
    std::string_view aboveMeans;
};

std::optional<Warning> propertyOutOfRange(std::string_view which, const FluidProperty& p, std::int64_t line) {
    // A NaN fails `inside` and is not below `lowest`, so it takes the `aboveMeans` hint.
    if (inside(p.value, p.range)) return std::nullopt;
    return mistake(std::string(which) + ": " + std::string(p.name) + " " + p.text +
                       " lies outside the range of real fluids, " + rangeText(p.range, p.unit) + ": " +
                       std::string(p.value < p.range.lowest ? p.belowMeans : p.aboveMeans),
                   line);
}

}  // namespace

// ---- Likely mistakes ---------------------------------------------------------

std::optional<Warning> numberAfterValues(std::string_view unread, std::int64_t line) {
    // Separators are skipped first. A "0,5" read as 0 leaves ",5", whose rest "5" starts like a
    // number and so draws the warning.
    if (!startsLikeANumber(afterSeparators(unread))) return std::nullopt;
    return mistake(
        "the text after the values starts like a number: a decimal comma (write 0.5, not 0,5) or a value too many?",
        line);
}

std::optional<Warning> numberInHeading(std::string_view unread, std::int64_t line) {
    if (!holdsNumbers(unread)) return std::nullopt;
    return mistake(
        "this heading line holds numbers: a heading line may be missing, and the record after it taken as the "
        "heading and lost",
        line);
}

std::optional<Warning> pipeShortened(const Pipe& pipe, std::int64_t line) {
    // The product is compared with the pipe length, since the element count need not fill it.
    // Length 10 with 3 elements of 3 leaves out 1, which is far more than 1e-9 of 10, so the check
    // warns.
    const double modelled = static_cast<double>(pipe.elementCount) * pipe.elementLength;
    const double leftOut = pipe.pipeLength - modelled;
    // The threshold lets rounding in the product pass without a warning. The negated test also
    // gives no warning when `leftOut` is NaN.
    if (!(leftOut > criteria::partLeftOut * pipe.pipeLength)) return std::nullopt;
    return mistake("the pipe length " + shortestText(pipe.pipeLength) + " is not a whole number of elements of " +
                       shortestText(pipe.elementLength) + ": the model covers " + figure(modelled) +
                       " and leaves out the last " + figure(leftOut),
                   line);
}

std::vector<Warning> boreOutOfRange(const Pipe& pipe, std::int64_t boreLine, std::int64_t roughnessLine) {
    std::vector<Warning> found;
    const double bore = pipe.innerDiameter;
    // Returns a vector because the bore and the roughness can each draw a warning, and each
    // warning is tied to its own input line.
    if (!inside(bore, criteria::bore)) {
        found.push_back(mistake("bore " + shortestText(bore) + " lies outside the range of real pipes, " +
                                    rangeText(criteria::bore, "m") + ": a bore in mm?",
                                boreLine));
    }
    // Compared as a product with a factor below 1, which cannot overflow.
    if (bore > 0.0 && pipe.roughness > criteria::relativeRoughness * bore) {
        found.push_back(mistake("roughness " + shortestText(pipe.roughness) + " is more than " +
                                    shortestText(criteria::relativeRoughness) +
                                    " of the bore, beyond the range of the friction relation: a roughness in mm?",
                                roughnessLine));
    }
    return found;
}

std::vector<Warning> layerOutOfRange(std::size_t layer, const Layer& row, double bore, std::int64_t line) {
    std::vector<Warning> found;
    const std::string name = "layer " + std::to_string(layer);
    // Only one of the two warnings is given per layer, and the absolute limit is tested first. A
    // 0.5 m layer on a 0.02 m bore passes the first test, but 0.5 / 20 = 0.025 exceeds the bore,
    // so the second one warns.
    if (row.thickness > criteria::thickestLayer) {
        found.push_back(mistake(name + ": thickness " + shortestText(row.thickness) + " is more than " +
                                    limitText(criteria::thickestLayer) + " m, beyond any pipe wall: a thickness in mm?",
                                line));
    } else if (bore > 0.0 && row.thickness / criteria::layerToBore > bore) {
        found.push_back(mistake(name + ": thickness " + shortestText(row.thickness) + " is more than " +
                                    limitText(criteria::layerToBore) + " times the bore " + shortestText(bore) +
                                    ": a thickness in mm, or a bore in m where mm were meant?",
                                line));
    }
    return found;
}

std::vector<Warning> fluidOutOfRange(std::string_view which, const Fluid& fluid, std::int64_t line) {
    // The compared values are read from the fields, while each text is formed from the field as
    // stored, keeping the precision it is read in.
    const double density = fluid.density;
    const double specificHeat = fluid.specificHeat;
    const FluidProperty properties[] = {
        {"density", density, shortestText(fluid.density), criteria::density, "kg/m³", "a density in g/L or kg/L?",
         "a density in g/m³?"},
        {"viscosity", fluid.viscosity, shortestText(fluid.viscosity), criteria::viscosity, "Pa·s",
         "a viscosity in kPa·s?", "a viscosity in mPa·s (cP), which is 1000 times the value in Pa·s?"},
        {"conductivity", fluid.conductivity, shortestText(fluid.conductivity), criteria::conductivity, "W/(m·K)",
         "a conductivity in kW/(m·K)?", "a conductivity in mW/(m·K)?"},
        {"specific heat", specificHeat, shortestText(fluid.specificHeat), criteria::specificHeat, "J/(kg·K)",
         "a specific heat in kJ/(kg·K), which is 1000 times the value in J/(kg·K)?", "a specific heat in J/(g·K)?"},
    };
    std::vector<Warning> found;
    for (const FluidProperty& property : properties) {
        if (auto warning = propertyOutOfRange(which, property, line)) found.push_back(std::move(*warning));
    }
    // Only tried when both values lie inside their ranges, so it never repeats a warning already
    // given above. A density of 1 kg/m³ with a viscosity of 1e-3 Pa·s draws it.
    if (inside(density, criteria::density) && density < criteria::gasDensity &&
        fluid.viscosity > criteria::gasViscosity && inside(fluid.viscosity, criteria::viscosity)) {
        found.push_back(mistake(std::string(which) + ": density " + shortestText(fluid.density) +
                                    " kg/m³ is that of a gas, but viscosity " + shortestText(fluid.viscosity) +
                                    " Pa·s is more than any gas has (" + shortestText(criteria::gasViscosity) +
                                    "): a density in g/cm³, or a viscosity in mPa·s?",
                                line));
    }
    return found;
}

std::optional<Warning> flowTooFast(const Pipe& pipe, const ConveyedFluid& fluid, std::int64_t line) {
    const double bore = pipe.innerDiameter;
    const double flowRate = fluid.flowRate;
    // The mean velocity is flow / (pi/4 bore^2); compared as flow against
    // velocity x area, formed only where the area cannot overflow.
    if (!inside(bore, criteria::bore)) return std::nullopt;
    // The literal is pi/4. The area is formed only for a bore inside its range, so it stays below
    // about 28.3 m². A bore of 0.1 gives an area of 0.00785, and 1 m³/s then gives about 127 m/s,
    // which is over 100, so the check warns.
    const double area = bore * bore * 0.7853981633974483;
    if (!(flowRate > criteria::meanVelocity * area)) return std::nullopt;
    return mistake("conveyed fluid: flow rate " + shortestText(fluid.flowRate) + " gives a mean velocity of " +
                       figure(flowRate / area) + " m/s in the bore, more than " +
                       limitText(criteria::meanVelocity) + " m/s: a flow rate in m³/h, which is 3600 times the "
                       "value in m³/s?",
                   line);
}

std::optional<Warning> mixedTemperatureScales(double inlet, std::span<const double> ambient, std::int64_t line) {
    if (ambient.empty()) return std::nullopt;
    const auto [lowest, highest] = std::minmax_element(ambient.begin(), ambient.end());
    // The inlet is taken for kelvin when it is above 200 while every ambient value stays below
    // 100; the second test is the same with the two sides swapped. An inlet of 353 with ambients
    // from 10 to 20 is read as an inlet in kelvin. Values between 100 and 200 on either side draw
    // no warning.
    const bool inletKelvin = inlet > criteria::kelvinLike && *highest < criteria::celsiusLike;
    const bool ambientKelvin = inlet < criteria::celsiusLike && *lowest > criteria::kelvinLike;
    if (!inletKelvin && !ambientKelvin) return std::nullopt;
    return mistake("inlet temperature " + shortestText(inlet) + " and ambient temperatures from " +
                       shortestText(*lowest) + " to " + shortestText(*highest) + " look like two scales, " +
                       (inletKelvin ? "the inlet in kelvin and the medium in °C" : "the inlet in °C and the medium in kelvin") +
                       ": give all temperatures on one scale",
                   line);
}

// ---- Advisories ----------------------------------------------------------------

std::optional<Warning> inTransitionBand(const InnerFlow& flow, std::int64_t line) {
    // Both ends of the band, 2000 and 4000, are included.
    if (!inside(flow.reynolds, criteria::transitionBand)) return std::nullopt;
    return advisory(
        "the inner Reynolds number lies between 2000 and 4000: the model switches from laminar to turbulent at "
        "2300 with no transition band",
        line);
}

std::optional<Warning> outsideTurbulentCorrelation(const InnerFlow& flow, std::int64_t line) {
    const double prandtl = flow.prandtl;
    // Laminar flow never draws this advisory. Turbulent flow draws it when its Reynolds number is
    // below 3000 or its Prandtl number lies outside 0.5 to 2000.
    if (!flow.turbulent ||
        (flow.reynolds >= criteria::turbulentLowestReynolds && inside(prandtl, criteria::turbulentPrandtl))) {
        return std::nullopt;
    }
    return advisory(
        "turbulent flow outside the range of its correlation (Reynolds number from 3000, Prandtl number 0.5 to "
        "2000)",
        line);
}

std::optional<Warning> largeMarchStep(double fraction) {
    // The negated test gives no advisory when the fraction is NaN.
    if (!(fraction > criteria::marchStepFraction)) return std::nullopt;
    return advisory(
        "a march step takes more than 5 % of the difference between the fluid and the medium: the outlet "
        "temperature depends on the element length; shorten the elements");
}

std::optional<Warning> beyondViscosityTableAlong(std::span<const ViscosityPoint> table,
                                                 std::span<const double> fluidTemperature, double elementLength,
                                                 std::int64_t line) {
    // Only the first node beyond the table is reported. Its position along the pipe is the node
    // number times the element length.
    if (table.empty()) return std::nullopt;
    for (std::size_t n = 0; n < fluidTemperature.size(); ++n) {
        if (!beyondViscosityTable(table, fluidTemperature[n])) continue;
        return advisory("the fluid temperature " + figure(fluidTemperature[n]) + " degC at node " + std::to_string(n) +
                            " (" + figure(static_cast<double>(n) * elementLength) +
                            " m) lies beyond the viscosity table (" + figure(table.front().temperature) + " to " +
                            figure(table.back().temperature) +
                            " degC): the viscosity there is the table's end value; extend the table",
                        line);
    }
    return std::nullopt;
}

std::optional<Warning> fitMissesTable(std::string_view fitName, double misfit, std::span<const double> values,
                                      std::int64_t line) {
    if (values.empty()) return std::nullopt;
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    // Used only when all values are equal, since the table then has no range to measure by.
    double largestMagnitude = 0.0;
    for (const double v : values) largestMagnitude = std::max(largestMagnitude, std::fabs(v));
    // The range's share is formed as a product with a factor below 1.
    const bool spread = *highest > *lowest;
    // Each end is scaled before the subtraction, so the difference cannot overflow. Values from 10
    // to 30 give 1.5 - 0.5 = 1, so a misfit of 1.2 draws the advisory. For values that are all
    // zero the range is 0, and any positive misfit draws it.
    const double range = spread ? *highest * criteria::fitMisfitShare - *lowest * criteria::fitMisfitShare
                                : largestMagnitude * criteria::fitMisfitShare;
    if (!(misfit > range)) return std::nullopt;
    return advisory(std::string(fitName) + " misses its table by more than 5 % of the table's range" +
                        (spread ? "" : " (of its largest value, the values being equal)") +
                        " at this row: check the degree and the rows",
                    line);
}

std::optional<Warning> nodePastTable(std::string_view fitName, const Pipe& pipe, const ProfileFit& fit) {
    double coordinate = 0.0;
    for (std::int64_t node = 1; node <= pipe.elementCount; ++node) {
        // The coordinate is built by adding the step once per node, so the rounding of each
        // addition carries on to the next. The first node that ends up past the table's last
        // position is reported.
        coordinate = fit.step + coordinate;
        if (coordinate > fit.largestPosition) {
            return advisory("node " + std::to_string(node) + " lies at " + shortestText(coordinate) +
                            ", past the last position " + shortestText(fit.largestPosition) + " of the table of the " +
                            std::string(fitName) + " by rounding: the fit is evaluated there past the table");
        }
    }
    return std::nullopt;
}

double largestMarchStepFraction(const RunState& state) {
    // A pipe has one more node than elements. With fewer than two nodes there is no step, and the
    // result is 0.
    const auto nodes = static_cast<std::size_t>(state.pipe.elementCount) + 1;
    if (nodes < 2) return 0.0;
    double smallest = 0.0;
    for (std::size_t up = 0; up + 1 < nodes; ++up) {
        const double denominator = stepDenominator(state.elementResistance[up], state.pipe.elementLength,
                                                   state.massFlowRate, static_cast<double>(state.fluid.specificHeat));
        // The first element sets the starting minimum; each later one replaces it only when
        // smaller.
        if (up == 0 || denominator < smallest) smallest = denominator;
    }
    // The smallest denominator gives the largest share. Denominators of 25 and 40 give 1 / 25 =
    // 0.04.
    return 1.0 / smallest;
}

// ---- Stops ----------------------------------------------------------------------

namespace {

using Figures = std::vector<std::string>;

// Each explanation reads only what the run had formed before the stop, and
// forms its figures as the run did, so that none can trap where the run did
// not.

Figures elementCountFigures(const Pipe& pipe) {
    return {"pipe length " + shortestText(pipe.pipeLength) + " / element length " + shortestText(pipe.elementLength) +
            " = " + figure(pipe.pipeLength / pipe.elementLength) + " elements; the count must lie from 0 to 2147483647"};
}

Figures innerFlowFigures(std::string_view message, const RunState& state) {
    // Both numbers are formed as the run forms them, and each of the three messages uses the
    // Reynolds text.
    const double reynolds = innerReynoldsOf(state.pipe, state.fluid, state.pi);
    const double prandtl = innerPrandtlOf(state.fluid);
    const std::string reynoldsText = "inner Reynolds number " + figure(reynolds);
    if (message == stops::innerFlowParameters) {
        return {reynoldsText + " (flow rate x density x 4 / (bore x viscosity x pi)); it must be above 0: the flow "
                               "rate, the density, the viscosity and the bore must all be positive"};
    }
    if (message == stops::frictionDivergence) {
        return {reynoldsText, "relative roughness " + figure(state.pipe.roughness / state.pipe.innerDiameter),
                "the friction factor did not settle within " + std::to_string(frictionIterationLimit) + " steps"};
    }
    // Reached for the one remaining message this function is given, `stops::nusseltRange`.
    return {reynoldsText + ", above " + limitText(turbulentReynoldsLimit) +
                ", the top of the turbulent correlation's range (" + limitText(laminarLimit) + " to " +
                limitText(turbulentReynoldsLimit) + ")",
            "inner Prandtl number " + figure(prandtl)};
}

Figures degreeFigures(std::string_view message, const Pipe& pipe, const TableInHand& table) {
    // Each temperature message picks the temperature fit's degree, and all other messages pick the
    // velocity fit's degree.
    const bool temperature =
        message == stops::negativeTemperatureDegree || message == stops::temperatureOverfit;
    const std::int32_t degree = temperature ? pipe.temperatureDegree : pipe.velocityDegree;
    const std::string degreeText = "degree " + std::to_string(degree) + " of the " +
                                   (temperature ? "ambient temperature fit" : "ambient velocity fit");
    if (message == stops::negativeTemperatureDegree || message == stops::negativeVelocityDegree) {
        return {degreeText + "; a degree must be 0 or more"};
    }
    // An overfit stop shows the degree with the count of rows read, since the degree must stay
    // below that count.
    return {degreeText + " with " + std::to_string(table.rows) + (table.rows == 1 ? " row" : " rows") +
            "; the degree must be below the number of rows"};
}

Figures outOfMediumFigures(const Pipe& pipe, const TableInHand& table) {
    // Gives no figures when no positions were read again.
    if (table.positions.empty()) return {};
    const auto [first, last] = std::minmax_element(table.positions.begin(), table.positions.end());
    const double largest = largestTablePosition(table.positions);
    const double step = layoutStep(pipe.layoutAngle, pipe.elementLength);
    double coordinate = 0.0;
    for (std::int64_t node = 1; node <= pipe.elementCount; ++node) {
        coordinate = step + coordinate;
        // A node counts as beyond the table only when its coordinate exceeds the largest position
        // and `beyondTable` confirms it. The first such node is described, with the table's span
        // taken from its smallest and largest positions.
        if (!(largest >= coordinate) && beyondTable(coordinate, node, largest)) {
            return {"node " + std::to_string(node) + " (" + figure(static_cast<double>(node) * pipe.elementLength) +
                    " along the pipe) lies at " + figure(coordinate) + " on the tables' axis, beyond the " +
                    std::string(table.name) + ", which spans " + shortestText(*first) + " to " + shortestText(*last) +
                    "; the tables must reach the pipe's far end"};
        }
    }
    return {};
}

Figures stagnantFigures(const RunState& state) {
    const float prandtl = computeOuterPrandtl(state.medium);
    const OuterFlowTerms terms = outerFlowTerms(outerDiameterOf(state.wall), state.medium, prandtl);
    for (std::int64_t node = 0; node <= state.pipe.elementCount; ++node) {
        const double velocity = state.ambientVelocity[static_cast<std::size_t>(node)];
        const double reynolds = outerReynoldsOf(terms, velocity);
        // Nodes with forced convection are skipped. The first node without it is described by its
        // velocity and its Reynolds and Prandtl product.
        if (forcedConvectionAt(reynolds, terms.prandtl)) continue;
        return {"node " + std::to_string(node) + " (" +
                    figure(static_cast<double>(node) * state.pipe.elementLength) +
                    " along the pipe): ambient velocity " + figure(velocity) + ", outer Reynolds number " +
                    figure(reynolds),
                "Reynolds x Prandtl number " + figure(reynolds * terms.prandtl) + ", below " +
                    shortestText(static_cast<float>(forcedConvectionLimit)) + ": no forced convection; the velocity fit must stay "
                    "positive all along the pipe"};
    }
    return {};
}

Figures unstableMarchFigures(const RunState& state) {
    for (std::int64_t up = 0; up < state.pipe.elementCount; ++up) {
        const double denominator =
            stepDenominator(state.elementResistance[static_cast<std::size_t>(up)], state.pipe.elementLength,
                            state.massFlowRate, static_cast<double>(state.fluid.specificHeat));
        // Only the first element whose denominator falls below 1 is described.
        if (denominator >= 1.0) continue;
        const std::string step = "the step from node " + std::to_string(up) + " (" +
                                 figure(static_cast<double>(up) * state.pipe.elementLength) +
                                 " along the pipe) has the denominator " + figure(denominator) + ", below 1";
        // Its share, 1 / denominator, is formed only where it cannot overflow.
        if (!(denominator > 1e-300)) {
            return {step, "a denominator of 0 or less: check the specific heat, the density and the flow rate"};
        }
        // A denominator of 0.5, for example, would take 2 times the difference off the fluid's
        // temperature.
        return {step, "it would take " + figure(1.0 / denominator) +
                          " times the difference between the fluid and the medium off the fluid's temperature, more "
                          "than all of it"};
    }
    return {};
}

Figures shallowCoverFigures(const RunState& state) {
    const double depth = state.extensions.surroundings.depth;
    const double radius = outerDiameterOf(state.wall) / 2.0;
    // The cover is the depth of the axis minus the outer radius, half of the outer diameter.
    return {"the pipe's axis lies " + figure(depth) + " m deep and its outer radius is " + figure(radius) +
            " m: the soil above its crown, " + figure(depth - radius) +
            " m, is thinner than the radius, where the buried pipe's shape factor no longer holds"};
}

Figures negativeVelocityFigures(const RunState& state) {
    for (std::int64_t node = 0; node <= state.pipe.elementCount; ++node) {
        const double velocity = state.ambientVelocity[static_cast<std::size_t>(node)];
        // Only the first node with a negative velocity is described, and a velocity of 0 passes.
        if (velocity >= 0.0) continue;
        return {"node " + std::to_string(node) + " (" + figure(static_cast<double>(node) * state.pipe.elementLength) +
                " along the pipe): ambient velocity " + figure(velocity) +
                "; the velocity fit must not fall below 0 anywhere along the pipe"};
    }
    return {};
}

}  // namespace

std::vector<std::string> stopFigures(std::string_view message, const RunState& state, const TableInHand& table) {
    // Each message is matched against the named stops in turn. A message that matches none gives
    // no figures.
    if (message == stops::elementCount) return elementCountFigures(state.pipe);
    if (message == stops::tooManyRecords) {
        // Needs no state, since the limit is the largest 32-bit count.
        return {"more than " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
                " records before the end of a table, the most the run can count"};
    }
    if (message == stops::innerFlowParameters || message == stops::frictionDivergence ||
        message == stops::nusseltRange) {
        return innerFlowFigures(message, state);
    }
    if (message == stops::negativeTemperatureDegree || message == stops::temperatureOverfit ||
        message == stops::negativeVelocityDegree || message == stops::velocityOverfit) {
        return degreeFigures(message, state.pipe, table);
    }
    if (message == stops::outOfMedium) return outOfMediumFigures(state.pipe, table);
    if (message == stops::stagnantFlow) return stagnantFigures(state);
    if (message == stops::unstableMarch) return unstableMarchFigures(state);
    if (message == stops::shallowCover) return shallowCoverFigures(state);
    if (message == stops::negativeVelocity) return negativeVelocityFigures(state);
    return {};
}

}  // namespace pelnar
