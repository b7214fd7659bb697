// Runs pelnarin.txt of the working directory in process, exactly as the
// fuzz_run target does, and ends like the real program: console bytes on
// standard output, the report on standard error, the exit status; exit
// status 125 when the harness's element limit refused the run. Used to check
// that the in-process fault handling ends every input as pelnar does.
#include <cstdio>

#include <string>

#include "in_process_run.h"
#include "scratch.h"

int main() {
    std::string input;
    if (!pelnar::fuzz::readFile("pelnarin.txt", input)) return 126;
    pelnar::testing::MemoryFile console;
    pelnar::testing::MemoryFile answer;
    answer.reset("\n");
    const auto run = pelnar::fuzz::runInProcess(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                                                console, answer);
    if (run.ending == pelnar::fuzz::InProcessRun::Ending::HarnessLimit) return 125;
    std::fwrite(run.console.data(), 1, run.console.size(), stdout);
    std::fflush(stdout);
    std::fwrite(run.report.data(), 1, run.report.size(), stderr);
    return run.status;
}
