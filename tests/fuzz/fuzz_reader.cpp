// Arbitrary bytes through the record reader. The first byte gives the number
// k of step bytes that follow (k = byte % 64); the rest of the input is the
// file. Each step byte is one reader call: an item of each kind, the end of a
// step, closing and opening again; the steps are taken in turn, over and over,
// until the reader ends the run or a budget of calls is spent. Every input
// gives values or one of the reader's reports, and nothing else: no other
// exception, no arithmetic flag, no open failure (which would betray a leaked
// descriptor).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "runtime/fault_trap.h"
#include "io/record_reader.h"
#include "runtime/reports.h"
#include "runtime/run_end.h"
#include "io/text10.h"
#include "scratch.h"

namespace {

using namespace pelnar;
using pelnar::fuzz::harnessFault;

constexpr const char* fileName = "pelnarin.txt";
constexpr std::size_t callBudget = 1024;

// The read step of the fluid record, for inputs that give no steps.
constexpr std::uint8_t fluidRecordSteps[] = {0, 3, 1, 2, 2, 1, 1, 4};

// Every report the reader can give while reading.
const std::set<std::string>& readReports() {
    static const std::set<std::string> reports = [] {
        const std::pair<const char*, const char*> table[] = {
            {"F6501", "end of file encountered"},
            {"F6500", "file not open for reading or file locked"},
            {"F6504", "invalid number in input"},
            {"F6101", "invalid INTEGER"},
            {"F6100", "INTEGER overflow on input"},
            {"F6303", "illegal radix specifier"},
            {"F6302", "multiple radix specifiers"},
            {"F6502", "positive integer expected in repeat field"},
            {"F6503", "multiple repeat field"},
            {"F6103", "invalid REAL"},
            {"F6102", "REAL indefinite ( uninitialized or previous error )"},
            {"F6104", "REAL math overflow"},
        };
        std::set<std::string> all;
        for (const auto& [number, message] : table) all.insert(fileReport({number, message}, Statement::Read, fileName));
        return all;
    }();
    return reports;
}

void readItem(RecordReader& reader, int kind) {
    switch (kind) {
    case 0: {
        std::int32_t item = 0;
        reader.readInt32(item);
        break;
    }
    case 1: {
        float item = 0.0F;
        reader.readReal32(item);
        if (!std::isfinite(item)) harnessFault("a real32 item that is not finite");
        break;
    }
    case 2: {
        double item = 0.0;
        reader.readReal64(item);
        if (!std::isfinite(item)) harnessFault("a real64 item that is not finite");
        break;
    }
    default: {
        Text10 item = blankText10;
        reader.readText10(item);
        break;
    }
    }
}

void step(RecordReader& reader, std::uint8_t code) {
    switch (code % 8) {
    case 4:
        reader.endStep();
        reader.beginStep();
        break;
    case 5:
        // The table protocol: the step ends, the file is closed and opened again.
        reader.endStep();
        reader.closeInput();
        reader.openInput(fileName);
        reader.beginStep();
        break;
    case 6:
        // Opened again in the middle of a step, by a name with blanks around it.
        reader.openInput("  pelnarin.txt ");
        reader.beginStep();
        break;
    case 7:
        // A run of items of one kind, as many as the high bits say.
        for (int i = 0; i <= (code >> 5); ++i) readItem(reader, (code >> 3) & 3);
        break;
    default: readItem(reader, code % 8); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::createScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* steps = fluidRecordSteps;
    std::size_t stepCount = sizeof fluidRecordSteps;
    std::size_t fileStart = 0;
    if (size > 0) {
        const std::size_t given = std::min<std::size_t>(data[0] % 64, size - 1);
        if (given > 0) {
            steps = data + 1;
            stepCount = given;
        }
        fileStart = 1 + given;
    }
    const fuzz::InScratchDirectory inScratch;
    fuzz::writeFile(fileName, data + fileStart, size - fileStart);

    // The reader must not raise a trapped flag: in a real run that would end
    // the run with an arithmetic fault instead of its value or report.
    armFaultNoting();
    try {
        RecordReader reader;
        reader.openInput(fileName);
        reader.beginStep();
        for (std::size_t call = 0; call < callBudget; ++call) step(reader, steps[call % stepCount]);
        reader.endStep();
    } catch (const RunEnd& end) {
        if (end.exitStatus != 1 || readReports().count(end.report) == 0) {
            harnessFault("not a read report: " + end.report);
        }
    }
    const bool faulted = faultNoted();
    disarmFaultNoting();
    if (faulted) harnessFault("the reader raised an arithmetic flag");
    return 0;
}
