#include "app/process.h"

#include <unistd.h>

#include <csignal>
#include <new>
#include <string>

#include "model/outer_flow.h"
#include "runtime/fault_trap.h"
#include "runtime/process_state.h"
#include "runtime/raw_output.h"
#include "runtime/reports.h"
#include "runtime/run_end.h"

namespace pelnar {

namespace {

void tellExactPowerCount() {
    const ExactPowerCount& count = exactPowerCount();
    writeAll(STDERR_FILENO, "pelnar: powers taken in vectors: " + std::to_string(count.powers.load()) +
                                ", taken again with std::pow: " + std::to_string(count.redone.load()) + "\n");
}

}  // namespace

int runProcess(const std::function<void(RecordWriter& writer)>& run, int consoleFd) {
    enableArithmeticFaultStop();
    // A console that went away, or a limit on the size of the files this
    // process writes, must not end the run by a signal: the failing write
    // gives its report instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    RecordWriter writer(consoleFd);
    writer.keepConsoleStateIn(processState().console);
    int status = 0;
    try {
        run(writer);
    } catch (const RunEnd& end) {
        writeAll(STDERR_FILENO, end.report);
        status = end.exitStatus;
    } catch (const std::bad_alloc&) {
        writeAll(STDERR_FILENO, memoryReport(reports::allocatableArray));
        status = 1;
    }
    writer.endOfProcess();
    if (powerStatisticsWanted()) tellExactPowerCount();
    return status;
}

}  // namespace pelnar
