/*
 * Builds the exact bytes of run-time error reports and ends the run with them. Each fail function
 * first calls faultCheckpoint, then throws RunEnd with status 1 and the report, so the report
 * reaches standard error by the same path as every early end.
 */
#include "runtime/reports.h"

#include "runtime/fault_trap.h"
#include "runtime/run_end.h"

namespace pelnar {

namespace {

constexpr std::string_view crlf = "\r\n";

std::string_view statementWord(Statement statement) {
    switch (statement) {
    case Statement::Read: return ": READ(";
    case Statement::Open: return ": OPEN(";
    case Statement::Write: return ": WRITE(";
    case Statement::Close: return ": CLOSE(";
    }
    // Reached only by a value outside the four enumerators, which then reads as READ.
    return ": READ(";
}

std::string report(std::string_view number, std::string_view statementPart, std::string_view message) {
    std::string text;
    // 64 leaves room for the fixed texts and the number; a longer number only makes the string
    // grow.
    text.reserve(64 + statementPart.size() + message.size());
    text.append(crlf).append("run-time error ").append(number).append(statementPart).append(crlf);
    text.append("- ").append(message).append(crlf);
    return text;
}

}  // namespace

std::string fileReport(ReportText text, Statement statement, std::string_view fileName) {
    std::string part{statementWord(statement)};
    // Example: Statement::Write with the file name out.dat gives the part ": WRITE(out.dat)".
    part.append(fileName).append(")");
    return report(text.number, part, text.message);
}

// A MATH report names no file, only ": MATH" after the number.
std::string mathReport(ReportText text) { return report(text.number, ": MATH", text.message); }

// A memory report has no statement part, so the number is followed directly by CR LF.
std::string memoryReport(ReportText text) { return report(text.number, "", text.message); }

void failFile(ReportText text, Statement statement, std::string_view fileName) {
    faultCheckpoint();
    throw RunEnd{runTimeErrorStatus, fileReport(text, statement, fileName)};
}

void failMath(ReportText text) {
    faultCheckpoint();
    throw RunEnd{runTimeErrorStatus, mathReport(text)};
}

void failAllocatableArray() {
    faultCheckpoint();
    throw RunEnd{runTimeErrorStatus, memoryReport(reports::allocatableArray)};
}

void failAutomaticVariable() {
    faultCheckpoint();
    throw RunEnd{runTimeErrorStatus, memoryReport(reports::automaticVariable)};
}

}  // namespace pelnar
