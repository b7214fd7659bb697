#pragma once

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>

#include "runtime/switches.h"

namespace pelnar {

// What the process keeps for its whole life, in one place. Its signal
// handlers take no arguments, so what they read lives here, formed before
// they can run; so do the switches read once from the environment. Nothing
// here points into an object that dies before the process.

// The arithmetic-fault trap's texts, by the fault's cause.
struct FaultTexts {
    std::string invalid;
    std::string divideByZero;
    std::string overflow;
};

// The console: where it writes, and whether its last record still owes its
// line end, which the trap then writes before the process ends.
struct ConsoleState {
    volatile std::sig_atomic_t fd = STDOUT_FILENO;
    volatile std::sig_atomic_t lineOpen = 0;
};

// A temporary file the cleaning signals remove: its directory and name,
// complete before it is marked used.
struct TemporaryFileSlot {
    int directoryFd = -1;
    char name[NAME_MAX + 1] = {};
    volatile std::sig_atomic_t used = 0;
};
inline constexpr std::size_t temporaryFileSlots = 8;
// SIGINT, SIGTERM, SIGHUP and SIGQUIT.
inline constexpr std::size_t cleaningSignalCount = 4;

struct ProcessState {
    // The MATH reports the trap writes, and what it writes after its report
    // (--check's account says there how the run would end; a run with
    // arguments points at --check) to epilogueFd, none when it is -1.
    FaultTexts faultReports;
    FaultTexts faultEpilogues;
    volatile std::sig_atomic_t epilogueFd = -1;

    ConsoleState console;

    TemporaryFileSlot temporaryFiles[temporaryFileSlots];
    std::size_t temporaryFilesUsed = 0;
    // The dispositions the cleaning signals had before the first file was
    // registered, given back when the last is gone.
    struct sigaction earlierActions[cleaningSignalCount] = {};
};

// The one instance.
ProcessState& processState();

// The switches, read from the environment and the processor on first use.
struct Switches {
    SimdLevel simdLevel;
    bool avx512RecordLanes;
    bool avx512ByteShuffles;
    bool secondThreadAllowed;
    bool powerStatistics;  // PELNAR_POWER_STATISTICS=1: the vector power's count at the end
};
const Switches& processSwitches();

}  // namespace pelnar
