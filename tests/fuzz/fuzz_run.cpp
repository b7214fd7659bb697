// The whole calculation on arbitrary pelnarin.txt bytes, in process. Every
// input must end as a real run can: normally with a results file, by a fatal
// stop, or by a run-time error report, and an early end leaves no results
// file behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "in_process_run.h"
#include "runtime/run_end.h"
#include "scratch.h"

namespace {

using pelnar::fuzz::harnessFault;
using pelnar::fuzz::InProcessRun;
using pelnar::testing::MemoryFile;

constexpr std::string_view stopText = "Stop - Program terminated.\r\n\r\n";
constexpr std::string_view pauseLine = "singular matrix in ludcmp\r\n";
constexpr std::string_view reportStart = "\r\nrun-time error ";
constexpr std::string_view resultsStart = " Averaged Overall Heat Transfer Coefficient =";

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A console holding nothing but pauses (answered with an empty line).
bool onlyPauses(std::string_view console) {
    while (console.substr(0, pauseLine.size()) == pauseLine) console.remove_prefix(pauseLine.size());
    return console.empty();
}

// CR LF "run-time error " letter, four digits, an optional statement part,
// CR LF "- " message CR LF, and nothing else.
bool wellFormedReport(std::string_view report) {
    if (report.substr(0, reportStart.size()) != reportStart) return false;
    report.remove_prefix(reportStart.size());
    if (report.size() < 5 || (report[0] != 'F' && report[0] != 'M')) return false;
    for (std::size_t i = 1; i < 5; ++i) {
        if (report[i] < '0' || report[i] > '9') return false;
    }
    const auto firstEnd = report.find("\r\n- ");
    if (firstEnd == std::string_view::npos || !endsWith(report, "\r\n")) return false;
    return report.find("\r\n", firstEnd + 2) == report.size() - 2;
}

void checkRun(const InProcessRun& run) {
    switch (run.ending) {
    case InProcessRun::Ending::HarnessLimit: return;
    case InProcessRun::Ending::Normal:
        if (!run.resultsExist || run.results.substr(0, resultsStart.size()) != resultsStart ||
            !endsWith(run.results, "\r\n")) {
            harnessFault("a normal end without its results file");
        }
        if (!onlyPauses(run.console)) harnessFault("a normal end wrote to the console");
        return;
    case InProcessRun::Ending::RunEnd: break;
    }
    if (run.status == pelnar::rejectedInputStatus) {
        if (!run.report.empty()) harnessFault("a fatal stop with a report");
        if (!endsWith(run.console, stopText)) harnessFault("a fatal stop without its stop text");
    } else {
        if (run.status != 1) harnessFault("an exit status other than 1 and 3");
        if (!wellFormedReport(run.report)) harnessFault("a malformed report: " + run.report);
        if (run.report.find("(pelnarout.txt)") != std::string::npos) harnessFault("a results file report");
    }
    if (run.resultsExist) harnessFault("an early end left a results file: " + run.report);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pelnar::fuzz::createScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile console;
    static MemoryFile answer;
    answer.reset("\n");
    const pelnar::fuzz::InScratchDirectory inScratch;
    checkRun(pelnar::fuzz::runInProcess(data, size, console, answer));
    return 0;
}
