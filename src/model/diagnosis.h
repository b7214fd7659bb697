#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/run_state.h"

// What a run's figures say about its input, as warnings with plain
// criteria, and what decided a stop. Pure functions of the figures they are
// given, safe under the arithmetic traps for any value a run can reach them
// with (operands are checked before anything could overflow or divide by
// zero). The values are taken to be in SI units, as the docs ask.
namespace pelnar {

enum class WarningKind {
    Mistake,   // a likely mistake in the input: shown in every run with arguments
    Advisory,  // a limit of the model's accuracy: shown by --check and on the sheet
};

struct Warning {
    WarningKind kind;
    std::string text;
    std::int64_t line = 0;  // the input line it concerns; 0 where none
};

// The criteria, each named once; docs/input-and-results.md gives their
// reasons and sources.
namespace criteria {

struct Range {
    double lowest;
    double highest;
};

// The properties of real fluids, from the lightest gas at low pressure to
// liquid metals and the most viscous oils.
inline constexpr Range density{0.01, 20000.0};        // kg/m3
inline constexpr Range viscosity{1e-6, 1e4};          // Pa s
inline constexpr Range conductivity{0.005, 100.0};    // W/(m K)
inline constexpr Range specificHeat{100.0, 20000.0};  // J/(kg K)
// A density below this is a gas at pipeline pressures; no gas has a
// viscosity above the other.
inline constexpr double gasDensity = 30.0;       // kg/m3
inline constexpr double gasViscosity = 1e-4;     // Pa s
// Pipes: from small tubing to the largest penstocks.
inline constexpr Range bore{0.002, 6.0};          // m
inline constexpr double thickestLayer = 1.0;      // m
inline constexpr double layerToBore = 20.0;       // a layer's thickness over the bore
inline constexpr double relativeRoughness = 0.05;  // roughness over the bore: the friction relation's end
inline constexpr double meanVelocity = 100.0;     // m/s in the bore
// Temperatures of one input on two scales: one above the first, the other
// below the second.
inline constexpr double kelvinLike = 200.0;
inline constexpr double celsiusLike = 100.0;
// The part of the pipe the elements leave out, over its length.
inline constexpr double partLeftOut = 1e-9;

// Advisories.
inline constexpr Range transitionBand{2000.0, 4000.0};  // inner Reynolds number
inline constexpr double turbulentLowestReynolds = 3000.0;
inline constexpr Range turbulentPrandtl{0.5, 2000.0};
inline constexpr double marchStepFraction = 0.05;
inline constexpr double fitMisfitShare = 0.05;

}  // namespace criteria

// ---- Likely mistakes ---------------------------------------------------------

// The text after a record's values starts like a number: a decimal comma, or
// a value too many.
std::optional<Warning> numberAfterValues(std::string_view unread, std::int64_t line);
// A heading line holds a number: a heading line missing, and the record
// after it taken as the heading.
std::optional<Warning> numberInHeading(std::string_view unread, std::int64_t line);
// The pipe is not a whole number of elements: the model leaves the rest out.
std::optional<Warning> pipeShortened(const Pipe& pipe, std::int64_t line);
// The bore and its roughness, against real pipes.
std::vector<Warning> boreOutOfRange(const Pipe& pipe, std::int64_t boreLine, std::int64_t roughnessLine);
// A layer of the wall, against real pipes and the bore (layer counted from 1).
std::vector<Warning> layerOutOfRange(std::size_t layer, const Layer& row, double bore, std::int64_t line);
// A fluid's properties, against real fluids and one another; `which` names
// it ("conveyed fluid", "surrounding medium").
std::vector<Warning> fluidOutOfRange(std::string_view which, const Fluid& fluid, std::int64_t line);
// The mean velocity in the bore, against real pipelines.
std::optional<Warning> flowTooFast(const Pipe& pipe, const ConveyedFluid& fluid, std::int64_t line);
// The inlet and the ambient temperatures on different scales (kelvin and
// degrees Celsius).
std::optional<Warning> mixedTemperatureScales(double inlet, std::span<const double> ambient, std::int64_t line);

// ---- Advisories ----------------------------------------------------------------

std::optional<Warning> inTransitionBand(const InnerFlow& flow, std::int64_t line);
std::optional<Warning> outsideTurbulentCorrelation(const InnerFlow& flow, std::int64_t line);
// The largest share of the fluid's difference from the medium that one
// march step takes off.
std::optional<Warning> largeMarchStep(double fraction);
// A fit that misses its table (`misfit` at the row on `line`), against the
// range of the table's values.
std::optional<Warning> fitMissesTable(std::string_view fitName, double misfit, std::span<const double> values,
                                      std::int64_t line);
// The first node whose position on the tables' axis lies past the table's
// last one by rounding alone.
std::optional<Warning> nodePastTable(std::string_view fitName, const Pipe& pipe, const ProfileFit& fit);

// The first node whose fluid temperature lies beyond the viscosity table's
// ends, where the table's end value holds.
std::optional<Warning> beyondViscosityTableAlong(std::span<const ViscosityPoint> table,
                                                 std::span<const double> fluidTemperature, double elementLength,
                                                 std::int64_t line);

// The largest share that one march step takes off: 1 / the smallest step
// denominator; 0 for a pipe of one node.
double largestMarchStepFraction(const RunState& state);

// ---- Stops ----------------------------------------------------------------------

// What the run knew of the ambient table it was reading or fitting when it
// stopped.
struct TableInHand {
    std::string_view name;                 // "ambient temperature table"
    std::int32_t rows = 0;                 // counted
    std::span<const double> positions{};   // once read again
};

// The figures that decided a stop, one phrase each ("inner Reynolds number
// 6.1e+06, above 5000000, the top of the turbulent correlation's range"),
// from the state as the run left it.
std::vector<std::string> stopFigures(std::string_view message, const RunState& state, const TableInHand& table);

}  // namespace pelnar
