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
    return ": READ(";
}

std::string report(std::string_view number, std::string_view statementPart, std::string_view message) {
    std::string text;
    text.reserve(64 + statementPart.size() + message.size());
    text.append(crlf).append("run-time error ").append(number).append(statementPart).append(crlf);
    text.append("- ").append(message).append(crlf);
    return text;
}

}  // namespace

std::string fileReport(std::string_view number, Statement statement, std::string_view fileName,
                       std::string_view message) {
    std::string part{statementWord(statement)};
    part.append(fileName).append(")");
    return report(number, part, message);
}

std::string mathReport(std::string_view number, std::string_view message) {
    return report(number, ": MATH", message);
}

std::string memoryReport(std::string_view number, std::string_view message) {
    return report(number, "", message);
}

void failFile(std::string_view number, Statement statement, std::string_view fileName,
              std::string_view message) {
    faultCheckpoint();
    throw RunEnd{1, fileReport(number, statement, fileName, message)};
}

void failMath(std::string_view number, std::string_view message) {
    faultCheckpoint();
    throw RunEnd{1, mathReport(number, message)};
}

std::string allocatableArrayReport() {
    return memoryReport("F6772", "cannot ALLOCATE ALLOCATABLE array - out of memory");
}

void failAllocatableArray() {
    faultCheckpoint();
    throw RunEnd{1, allocatableArrayReport()};
}

void failAutomaticVariable() {
    faultCheckpoint();
    throw RunEnd{1, memoryReport("F6773", "cannot allocate automatic variable - out of memory")};
}

}  // namespace pelnar
