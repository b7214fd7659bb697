#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/case_place.h"
#include "runtime/child_processes.h"

namespace pelnar {

// The figures of a case that ended normally, as its run gives them.
struct CaseFigures {
    double outletTemperature = 0.0;
    double heatToMedium = 0.0;
    // The heat divided by the modelled length; none where that is 0 or the
    // quotient is beyond the range of a double.
    std::optional<double> heatPerMetre;
    float meanCoefficient = 0.0F;
    float coefficientDeviation = 0.0F;
    double massFlowRate = 0.0;
    double modelledLength = 0.0;
    std::int64_t nodes = 0;
    double largestSurfaceTemperature = 0.0;
};

// How a case ended.
enum class CaseEnd {
    Ok,      // normally: its figures
    Stop,    // the model rejected its input: the stop's message
    Report,  // a run-time error report: a read fault, memory, an arithmetic fault
};

struct CaseOutcome {
    CaseEnd end = CaseEnd::Ok;
    int status = 0;       // the exit status a separate run of the case gives
    std::string message;  // the stop or the report, on one line; empty for Ok
    std::optional<CaseFigures> figures;
    std::size_t warnings = 0;  // likely mistakes in the input
};

// Runs the case whose input is `text`, of the kind and at the place
// `place` says, as a separate run of it would: the same reader, the same
// steps, the same figures; no file written, no pause waited at, no console
// text. Ends other than an arithmetic fault come back as the outcome; the
// arithmetic-fault trap ends the process as in any run.
CaseOutcome runCaseText(const CasePlace& place, std::string_view text);

// A case's outcome passed from the child process that ran it.
std::string outcomeRecord(const CaseOutcome& outcome);
// The outcome of the child that ran a case: its record, or, where it ended
// without one (the arithmetic-fault trap, a crash), a report made of what
// it wrote and how it ended.
CaseOutcome outcomeOfChild(const ChildEnd& child);

// The figure named as the study's table names it: "outlet_temperature",
// "heat_to_medium", "heat_per_metre", "mean_coefficient",
// "largest_surface_temperature"; none for any other
// name, or where the case has no such figure.
std::optional<double> figureNamed(const CaseFigures& figures, std::string_view name);
// Whether `name` is such a figure.
bool isFigureName(std::string_view name);

// A report or a stop as one line: its lines trimmed and joined by a blank,
// control characters made visible.
std::string oneLine(std::string_view text);

}  // namespace pelnar
