#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/case_outcome.h"
#include "cli/study_keys.h"
#include "runtime/output_set.h"
#include "runtime/run_end.h"

namespace pelnar {

// What the studies (pelnar sweep, pelnar solve) share.

// The case CASE names, read whole; what is wrong with it ends the run with
// its report (a read report with the line it happened at).
StudyCase readStudyCaseAt(const std::string& typedPlace);

// A mistake on a study's command line, as the run's end: "pelnar: <what>
// (see pelnar COMMAND --help)", usage status.
RunEnd studyUsageEnd(const StudyUsageError& error, std::string_view command);

// A file a study writes, named as typed (relative to the folder pelnar was
// started in).
OutputTarget studyOutputTarget(std::string_view option, const std::string& typed);

// Before anything runs: a target that is the case's input or another target
// ends the run as a usage error, one that cannot be written with its report.
void checkStudyOutputs(const std::vector<OutputTarget>& targets, const std::string& inputPath);

// One case of a study, in this process: its text made by `caseText` (which
// may end the case with a report of its own), then run.
CaseOutcome runStudyCase(const StudyCase& study, const std::function<std::string()>& caseText);

// In a child process of a study: the case run with the traps on, its
// outcome written to `answerFd`.
void answerStudyCase(const StudyCase& study, const std::function<std::string()>& caseText, int answerFd);

// One case in a child process of its own, so that an arithmetic fault ends
// that case alone.
CaseOutcome runStudyCaseInChild(const StudyCase& study, const std::function<std::string()>& caseText);

}  // namespace pelnar
