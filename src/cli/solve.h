#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelnar {

// pelnar solve CASE --find KEY --in LO:HI --for FIGURE=TARGET: what the
// command line asks for.
struct SolveCommand {
    std::string place;
    std::string find;                      // KEY
    std::string in;                        // LO:HI
    std::string target;                    // FIGURE=TARGET
    std::optional<std::string> tolerance;  // the final bracket's width, in KEY's unit or with a unit
    std::optional<std::int64_t> maxRuns;   // the runs allowed, the two at the range's ends included
    std::optional<std::string> writeCase;  // FILE: the case with the value found
};

// The runs a solve may make unless told otherwise.
inline constexpr std::int64_t defaultSolveRuns = 60;
// The final bracket's width unless told otherwise, as a fraction of HI - LO.
inline constexpr double defaultSolveTolerance = 1e-6;

// The whole command, as a process: its exit status.
int runSolveCommand(const SolveCommand& command);

}  // namespace pelnar
