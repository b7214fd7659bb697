#include "in_process_run.h"

#include <unistd.h>

#include "runtime/fault_trap.h"
#include "io/record_writer.h"
#include "runtime/run_end.h"
#include "app/run_sequence.h"

namespace pelnar::fuzz {

namespace {

// The traps are on for the run only: the fuzzer's own code runs without them.
class ArmedTraps {
public:
    ArmedTraps() { armFaultNoting(); }
    ~ArmedTraps() { disarmFaultNoting(); }
    ArmedTraps(const ArmedTraps&) = delete;
    ArmedTraps& operator=(const ArmedTraps&) = delete;
};

}  // namespace

InProcessRun runInProcess(const std::uint8_t* data, std::size_t size, MemoryFile& console, const MemoryFile& answer) {
    writeFile("pelnarin.txt", data, size);
    ::unlink("pelnarout.txt");
    console.reset();

    InProcessRun run;
    {
        RecordWriter writer(console.fd(), answer.fd());
        {
            ArmedTraps traps;
            try {
                runPelnar(writer);
                // A real run would have ended at the trap: every value the
                // run acts on must pass a checkpoint first.
                if (faultNoted()) harnessFault("a run with an arithmetic fault ended normally");
            } catch (const RunEnd& end) {
                run.ending = InProcessRun::Ending::RunEnd;
                run.status = end.exitStatus;
                run.report = end.report;
            } catch (const HarnessLimit&) {
                run.ending = InProcessRun::Ending::HarnessLimit;
            }
        }
        writer.endOfProcess();
    }
    run.console = console.text();
    run.resultsExist = readFile("pelnarout.txt", run.results);
    return run;
}

}  // namespace pelnar::fuzz
