#include "runtime/fault_trap.h"

#include <fenv.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "runtime/process_state.h"
#include "runtime/raw_output.h"
#include "runtime/reports.h"
#include "runtime/temporary_file.h"

#ifdef PELNAR_FUZZ
#include <ucontext.h>

#include "runtime/run_end.h"
#endif

namespace pelnar {

namespace {

constexpr int trappedExceptions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The text for a trapped fault, by the signal's cause.
std::string_view byCause(const FaultTexts& texts, int cause) {
    switch (cause) {
    case FPE_FLTDIV:
    case FPE_INTDIV: return texts.divideByZero;
    case FPE_FLTOVF: return texts.overflow;
    default: return texts.invalid;
    }
}

// The reports are formed before the traps are armed: the handler only
// writes them.
void formFaultReports() {
    FaultTexts& texts = processState().faultReports;
    if (!texts.invalid.empty()) return;
    texts.invalid = mathReport(reports::invalidOperation);
    texts.divideByZero = mathReport(reports::divideByZero);
    texts.overflow = mathReport(reports::overflow);
}

void onArithmeticFault(int, siginfo_t* info, void*) {
    removeTemporaryFiles();
    const ProcessState& process = processState();
    writeAll(STDERR_FILENO, byCause(process.faultReports, info->si_code));
    if (process.epilogueFd >= 0) writeAll(process.epilogueFd, byCause(process.faultEpilogues, info->si_code));
    if (process.console.lineOpen != 0) writeAll(process.console.fd, "\r\n");
    ::_exit(1);
}

}  // namespace

void enableArithmeticFaultStop() {
    formFaultReports();
    struct sigaction action {};
    action.sa_sigaction = onArithmeticFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGFPE, &action, nullptr);
    std::feclearexcept(FE_ALL_EXCEPT);
    ::feenableexcept(trappedExceptions);
}

void setFaultEpilogue(int fd, std::string invalid, std::string divideByZero, std::string overflow) {
    ProcessState& process = processState();
    // Complete before the handler may write it.
    process.epilogueFd = -1;
    process.faultEpilogues = {std::move(invalid), std::move(divideByZero), std::move(overflow)};
    process.epilogueFd = fd;
}

void clearFaultEpilogue() { processState().epilogueFd = -1; }

#ifdef PELNAR_FUZZ

namespace {

volatile std::sig_atomic_t notedCause = 0;  // 0: no fault noted
struct sigaction earlierAction {};

// Exception mask bits of the three traps: MXCSR for SSE, the control word for x87.
constexpr unsigned int sseMasks = 0x0080U | 0x0200U | 0x0400U;
constexpr unsigned short x87Masks = 0x0001U | 0x0004U | 0x0008U;
// x87 status: the six exception flags, the error summary and busy bits.
constexpr unsigned short x87PendingBits = 0x80FFU;

void noteArithmeticFault(int, siginfo_t* info, void* raw) {
    if (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF) {
        // Integer arithmetic never traps in a correct run: give the signal
        // back to the earlier handler (the fuzzer's), which sees it again as
        // the instruction restarts.
        ::sigaction(SIGFPE, &earlierAction, nullptr);
        return;
    }
    if (notedCause == 0) notedCause = info->si_code;
    auto* context = static_cast<ucontext_t*>(raw);
    context->uc_mcontext.fpregs->mxcsr |= sseMasks;
    context->uc_mcontext.fpregs->cwd |= x87Masks;
    // An x87 fault is raised at the next x87 instruction with its result
    // unstored; clearing the pending bits lets that instruction go on.
    context->uc_mcontext.fpregs->swd &= static_cast<unsigned short>(~x87PendingBits);
}

}  // namespace

void armFaultNoting() {
    formFaultReports();
    notedCause = 0;
    struct sigaction action {};
    action.sa_sigaction = noteArithmeticFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGFPE, &action, &earlierAction);
    std::feclearexcept(FE_ALL_EXCEPT);
    ::feenableexcept(trappedExceptions);
}

void disarmFaultNoting() {
    ::fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    ::sigaction(SIGFPE, &earlierAction, nullptr);
    notedCause = 0;
}

bool faultNoted() { return notedCause != 0; }

void faultCheckpoint() {
    const int cause = notedCause;
    if (cause != 0) throw RunEnd{1, std::string(byCause(processState().faultReports, cause))};
}

#endif

}  // namespace pelnar
