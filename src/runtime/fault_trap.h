#pragma once

#include <cfenv>
#include <string>

namespace pelnar {

// Installs the handler that turns a trapped floating-point exception into the
// MATH report (invalid, divide by zero, overflow) on standard error, the
// console's owed line end (processState().console), and exit status 1, after
// removing the run's temporary files; then enables the three traps for the
// rest of the process. runProcess calls it before the run begins, once the
// arguments are checked.
void enableArithmeticFaultStop();

// Text the handler writes to `fd` after its report, by the fault's cause: an
// account that is being given of the run says there how it ends, a run with
// arguments where to look further. Set before the run's steps;
// `clearFaultEpilogue` forgets it.
void setFaultEpilogue(int fd, std::string invalid, std::string divideByZero, std::string overflow);
void clearFaultEpilogue();

// Runs `work` with the three traps held, for library code that raises flags
// internally; returns whether any of the three flags was raised meanwhile.
template <class Work>
bool withTrapsHeld(Work&& work);

#ifdef PELNAR_FUZZ
// In-process runs (the fuzz harness), where the fault cannot end the process.
// While armed, the three traps are on and the first trapped fault is noted
// with its cause; the handler then masks the traps in the interrupted context,
// so the faulting instruction completes with its default result and the run
// goes on until the next fault checkpoint, which ends it with the MATH report
// of the noted fault by throwing RunEnd. Disarming turns the traps off,
// forgets the fault and gives SIGFPE back to its earlier handler.
void armFaultNoting();
void disarmFaultNoting();
bool faultNoted();
void faultCheckpoint();
#else
// A fault checkpoint stands where the run would act on a value: before a
// float-to-integer conversion, before anything it writes, before any other
// way it can end. A real run has ended at the trap already, so the checkpoint
// does nothing here; in the in-process harness it reports a noted fault.
inline void faultCheckpoint() {}
#endif

template <class Work>
bool withTrapsHeld(Work&& work) {
    std::fenv_t environment;
    std::feholdexcept(&environment);
    work();
    const bool raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
    std::fesetenv(&environment);
    return raised;
}

}  // namespace pelnar
