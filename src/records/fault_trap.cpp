/*
 * Turns a trapped floating-point exception into a MATH report on standard error, then ends the
 * process with status 1. enableArithmeticFaultStop installs the SIGFPE handler and enables the
 * traps. The handler reads the console mark that watchConsoleLineOpen stores, to close an open
 * console line first.
 */
#include "records/fault_trap.h"

#include <fenv.h>
#include <unistd.h>

#include <string_view>

#include "records/raw_output.h"

namespace pelnar {

namespace {

// Null until watchConsoleLineOpen is called; until then the handler writes no line end.
const volatile std::sig_atomic_t* consoleLineOpen = nullptr;

void onArithmeticFault(int, siginfo_t* info, void*) {
    // The invalid report is the default: any code other than the divide or overflow ones gets it.
    std::string_view report = "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
    switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
        report = "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n";
        break;
    case FPE_FLTOVF:
        report = "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";
        break;
    default:
        break;
    }
    writeAll(STDERR_FILENO, report);
    // Only after the report, so the console's owed line end follows it.
    if (consoleLineOpen != nullptr && *consoleLineOpen != 0) writeAll(STDOUT_FILENO, "\r\n");
    ::_exit(1);
}

}  // namespace

void enableArithmeticFaultStop() {
    struct sigaction action {};
    action.sa_sigaction = onArithmeticFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGFPE, &action, nullptr);
    std::feclearexcept(FE_ALL_EXCEPT);
    ::feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void watchConsoleLineOpen(const volatile std::sig_atomic_t* mark) { consoleLineOpen = mark; }

}  // namespace pelnar
