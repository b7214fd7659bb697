#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scratch.h"

namespace pelnar::fuzz {

// One whole run of pelnar inside this process, in the working directory:
// the bytes become pelnarin.txt, any pelnarout.txt is removed first, the
// console is `console` and the pause reads its line from `answer` (rewound
// by the caller). The traps are armed for the run only, with a trapped fault
// noted and reported at the next fault checkpoint, as a real run would have
// reported it at the trap.
struct InProcessRun {
    enum class Ending { Normal, RunEnd, HarnessLimit };
    Ending ending = Ending::Normal;
    int status = 0;
    std::string report;   // what a real run writes to standard error
    std::string console;  // what it writes to standard output
    bool resultsExist = false;
    std::string results;  // pelnarout.txt afterwards
};

InProcessRun runInProcess(const std::uint8_t* data, std::size_t size, MemoryFile& console, const MemoryFile& answer);

}  // namespace pelnar::fuzz
