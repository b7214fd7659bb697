#pragma once

#include <csignal>

namespace pelnar {

// Installs the handler that turns a trapped floating-point exception into the
// MATH report (invalid, divide by zero, overflow) on standard error, the
// console's owed line end, and exit status 1; then enables the three traps for
// the rest of the process. Called first thing in main.
void enableArithmeticFaultStop();

// The console line-open mark the handler consults before the process ends.
void watchConsoleLineOpen(const volatile std::sig_atomic_t* mark);

// Runs `work` with the three traps held, for library code that raises flags
// internally; returns whether any of the three flags was raised meanwhile.
template <class Work>
bool withTrapsHeld(Work&& work);

}  // namespace pelnar

#include <cfenv>

namespace pelnar {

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
