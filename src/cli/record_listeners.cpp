/*
 * Turns the events of a RunRecord into text. CheckAccount writes the whole --check account to a
 * CheckedText as the run goes, with control characters made visible, and ends it with the exit
 * status the run would give. RunWarnings writes only likely mistakes and stops, to standard error.
 * While a CheckAccount exists, a fault epilogue on standard output lets a floating-point trap
 * still close the account with a run-time error report.
 */
#include "cli/record_listeners.h"

#include <unistd.h>

#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

std::string endLine(int status) {
    return "The run would end here, with exit status " + std::to_string(status) + ".\n";
}

// A count of 1 gives "1 warning"; a count of 0 or 2 gives "0 warnings" or "2 warnings".
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A report's text on one line: its CR LF line ends taken out.
std::string reportLine(std::string_view report) {
    // Each run of CR and LF becomes at most one space, and trailing spaces are dropped, so
    // "A\r\nB\r\n" gives "A B".
    std::string line;
    for (const char c : report) {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ') line += ' ';
            continue;
        }
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

std::string warningLine(const Warning& warning) {
    std::string text = warning.kind == WarningKind::Mistake ? "warning: " : "advisory: ";
    // A line of 0 or less means no input line, and the "line N: " part is left out.
    if (warning.line > 0) text += "line " + std::to_string(warning.line) + ": ";
    return text + warning.text + "\n";
}

// ---- The account of --check --------------------------------------------------

CheckAccount::CheckAccount(CheckedText& out, const std::string& inputPath) : out_(out) {
    write("Check of " + inputPath + " (no file is written)\n\n");
    const auto epilogue = [](ReportText text) {
        return "report: run-time error " + std::string(text.number) + ": MATH - " + std::string(text.message) +
               "\n" + endLine(runTimeErrorStatus);
    };
    // The three texts follow the invalid-operation, divide-by-zero and overflow reports, each
    // ending with the run-time error status.
    setFaultEpilogue(STDOUT_FILENO, epilogue(reports::invalidOperation), epilogue(reports::divideByZero),
                     epilogue(reports::overflow));
}

// Clearing here ties the epilogue to this account's lifetime, so later faults are not reported as
// part of a check.
CheckAccount::~CheckAccount() { clearFaultEpilogue(); }

void CheckAccount::write(std::string_view text) { out_.write(visibleLines(text)); }

void CheckAccount::line(const RunRecord::Line& line) {
    std::string text = "line " + std::to_string(line.number) + ": " + line.meaning + "\n";
    if (!line.unread.empty()) text.append("  not read: ").append(line.unread).append("\n");
    write(text);
}

void CheckAccount::figure(const RunRecord::Figure& figure) { write("  " + figure.name + ": " + figure.value + "\n"); }

void CheckAccount::warning(const Warning& warning) { write(warningLine(warning)); }

void CheckAccount::paused() {
    // The pause is only described; the run under the check goes on as if the answer were empty.
    write("pause: " + std::string(stops::singularMatrix) +
          " (the run would wait here for an answer; the check goes on as after an empty one)\n");
}

void CheckAccount::stopped(std::string_view message, const std::vector<std::string>& figures) {
    std::string text = "stop: " + std::string(message) + "\n";
    for (const std::string& figure : figures) text += "  because: " + figure + "\n";
    // A stop always ends the account with the rejected-input status.
    write(text + endLine(rejectedInputStatus));
}

void CheckAccount::finished(std::int64_t nodes, const std::vector<Warning>& warnings, bool strict) {
    std::size_t mistakes = 0;
    // Example: three warnings, one of them a Mistake, give "1 warning, 2 advisories.".
    for (const Warning& warning : warnings) mistakes += warning.kind == WarningKind::Mistake ? 1 : 0;
    const std::size_t advisories = warnings.size() - mistakes;
    const std::string found = counted(mistakes, "warning", "warnings") + ", " +
                              counted(advisories, "advisory", "advisories") + ".\n";
    // With --strict, a single mistake changes the stated end to strictWarningStatus and no file,
    // although the node count is still given.
    if (strict && mistakes > 0) {
        write("\nThe run would compute results for " + counted(static_cast<std::size_t>(nodes), "node", "nodes") +
              ", but with --strict it ends with exit status " + std::to_string(strictWarningStatus) +
              " and writes no file: " + found);
        return;
    }
    write("\nThe run would end normally, with exit status 0: results for " +
          counted(static_cast<std::size_t>(nodes), "node", "nodes") + ". " + found);
}

void CheckAccount::reported(std::string_view report, int status, std::string_view location) {
    // stopped() has already written a stop's lines, so an empty report writes nothing more.
    if (report.empty()) return;  // a stop, shown already
    std::string text = "report: " + reportLine(report) + "\n";
    if (!location.empty()) text.append(location).append("\n");
    write(text + endLine(status));
}

// ---- The warnings of a run ------------------------------------------------------

void RunWarnings::warning(const Warning& warning) {
    // Advisories stay silent in a normal run; only Mistake warnings reach standard error.
    if (warning.kind == WarningKind::Mistake) writeAll(STDERR_FILENO, visibleLines(warningLine(warning)));
}

void RunWarnings::stopped(std::string_view, const std::vector<std::string>& figures) {
    std::string text = "pelnar: stopped because ";
    // Figures are joined with "; "; with none, the line is only "pelnar: stopped" before the
    // pointer to the check command.
    for (std::size_t k = 0; k < figures.size(); ++k) text += (k == 0 ? "" : "; ") + figures[k];
    if (figures.empty()) text = "pelnar: stopped";
    writeAll(STDERR_FILENO, visibleLines(text + " (see " + checkCommand_ + ")\n"));
}

}  // namespace pelnar
