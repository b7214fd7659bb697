#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/case_outcome.h"
#include "cli/study_keys.h"

namespace pelnar {

// pelnar sweep CASE --vary KEY=VALUES [--vary ...]: what the command line
// asks for.
struct SweepCommand {
    std::string place;
    std::vector<std::string> vary;     // "KEY=VALUES", in order
    std::optional<std::string> out;    // the table's file; standard output when none
    std::optional<std::string> plot;   // an SVG of a sweep over one key
    std::optional<int> jobs;           // processes at once; every processor when none
    std::optional<std::string> shard;  // "K/N"
};

// The keys of a sweep and their values: every combination, the last key
// varying fastest.
class SweepPlan {
public:
    struct Varied {
        StudyKey key;
        std::vector<double> values;
    };
    explicit SweepPlan(std::vector<Varied> varied);

    const std::vector<Varied>& varied() const { return varied_; }
    std::size_t caseCount() const { return count_; }
    // The values of case `index`, one per key.
    std::vector<double> valuesOf(std::size_t index) const;

private:
    std::vector<Varied> varied_;
    std::size_t count_ = 1;
};

// The plan the --vary options give for `study`; a mistake in them is a
// StudyUsageError.
SweepPlan sweepPlanOf(const std::vector<std::string>& vary, const StudyCase& study);

// Shard K of N: the cases whose index modulo N is K - 1.
struct Shard {
    std::size_t k = 1;
    std::size_t n = 1;
};
Shard shardOf(std::string_view typed);

// The cases of one shard, in index order.
std::vector<std::size_t> casesOfShard(std::size_t caseCount, Shard shard);

// A case's text: the study's with the values of `index` given to its keys.
std::string sweepCaseText(const StudyCase& study, const SweepPlan& plan, std::size_t index);

// The table: its header line, and a line of one case.
std::string sweepTableHeader(const SweepPlan& plan);
std::string sweepTableRow(std::size_t index, const std::vector<double>& values, const CaseOutcome& outcome);

// A field of a CSV line, quoted where RFC 4180 asks it.
std::string csvField(std::string_view text);

// The whole command, as a process: its exit status.
int runSweepCommand(const SweepCommand& command);

}  // namespace pelnar
