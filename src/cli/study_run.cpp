/*
 * Helpers that pelnar sweep and pelnar solve share: reading the case a command names, turning a
 * study's usage mistake into the run's end, naming and checking output files, and running one case
 * either here or in a child process. A case's text comes from a function the caller supplies, so
 * each variant is built only where it runs, and a RunEnd thrown while building it becomes that
 * case's Report outcome instead of ending the study. answerStudyCase is the body a child runs;
 * runInChildren hands its record back through outcomeOfChild.
 */
#include "cli/study_run.h"

#include <filesystem>

#include "cli/case_place.h"
#include "cli/case_run.h"
#include "runtime/child_processes.h"
#include "runtime/fault_trap.h"
#include "runtime/raw_output.h"
#include "runtime/visible_text.h"

namespace pelnar {

StudyCase readStudyCaseAt(const std::string& typedPlace) {
    const auto placed = placeOf(typedPlace);
    // A place that cannot be resolved ends the run with the RunEnd that placeOf gave.
    if (const auto* end = std::get_if<RunEnd>(&placed)) throw *end;
    const CasePlace& place = std::get<CasePlace>(placed);
    try {
        return readStudyCase(place);
    } catch (const RunEnd& end) {
        // Only an end that marks itself as a read fault gets the input's path and text attached so
        // it can be located; any other end passes through unchanged.
        if (!end.readPlace) throw;
        throw located(end, place.inputPath, readCaseText(place.inputPath));
    }
}

RunEnd studyUsageEnd(const StudyUsageError& error, std::string_view command) {
    return {usageErrorStatus,
            "pelnar: " + visibleText(error.message) + " (see pelnar " + std::string(command) + " --help)\n"};
}

OutputTarget studyOutputTarget(std::string_view option, const std::string& typed) {
    // An absolute path is kept as typed; a relative one is joined to the current folder, or kept
    // as typed when that folder cannot be found.
    if (typed.starts_with('/')) return {std::string(option), typed, typed};
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    return {std::string(option), typed, error ? typed : (here / typed).string()};
}

void checkStudyOutputs(const std::vector<OutputTarget>& targets, const std::string& inputPath) {
    if (const auto collision = collisionAmong(targets, inputPath)) {
        throw RunEnd{usageErrorStatus, "pelnar: " + *collision + " (see pelnar --help)\n"};
    }
    if (const auto unwritable = unwritableAmong(targets)) throw RunEnd{runTimeErrorStatus, *unwritable};
}

CaseOutcome runStudyCase(const StudyCase& study, const std::function<std::string()>& caseText) {
    std::string text;
    try {
        text = caseText();
    } catch (const RunEnd& end) {
        CaseOutcome outcome;
        outcome.end = CaseEnd::Report;
        outcome.status = end.exitStatus;
        outcome.message = oneLine(end.report);
        return outcome;
    }
    return runCaseText(study.place, text);
}

void answerStudyCase(const StudyCase& study, const std::function<std::string()>& caseText, int answerFd) {
    // A child forked where the traps were held (the solver's arithmetic)
    // runs its case with them on, as every run does.
    enableArithmeticFaultStop();
    writeAll(answerFd, outcomeRecord(runStudyCase(study, caseText)));
}

CaseOutcome runStudyCaseInChild(const StudyCase& study, const std::function<std::string()>& caseText) {
    CaseOutcome outcome;
    runInChildren(
        1, 1, [&](std::size_t, int answerFd) { answerStudyCase(study, caseText, answerFd); },
        [&](std::size_t, ChildEnd end) { outcome = outcomeOfChild(end); });
    return outcome;
}

}  // namespace pelnar
