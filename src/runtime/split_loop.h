#pragma once

#include <cstdint>
#include <future>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include "runtime/fault_trap.h"
#include "runtime/run_end.h"
#include "runtime/stop.h"
#include "runtime/switches.h"

namespace pelnar {

// Node loops of long pipes run their second half on a second thread.
inline constexpr std::int64_t splitNodeLoopThreshold = std::int64_t{1} << 16;

// Starts `work` on a second thread. The future is empty when the system
// cannot start one (a limit on processes, for instance, or no memory left for
// the thread's state) or PELNAR_THREADS=1 keeps the run on one thread: the
// caller then does the work itself, on this thread.
template <class Work>
std::future<std::invoke_result_t<Work&>> onSecondThread(Work&& work) {
    if (!secondThreadAllowed()) return {};
    try {
        return std::async(std::launch::async, std::forward<Work>(work));
    } catch (const std::system_error&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Whether the first half of a split loop runs in order or is computed ahead.
enum class FirstHalf { InOrder, Ahead };

// `ahead(begin, end)` with the arithmetic traps held: true when it came back
// clean, without a report and without raising a trapped fault flag.
template <class Ahead>
bool runAhead(Ahead& ahead, std::int64_t begin, std::int64_t end) {
    bool clean = false;
    const bool raised = withTrapsHeld([&] {
        try {
            clean = ahead(begin, end);
        } catch (const RunEnd&) {
            clean = false;  // a report: the run in order gives it again
        } catch (const Stop&) {
            clean = false;  // a stop: likewise
        }
    });
    return clean && !raised;
}

// Runs a node loop over [first, last) as if it ran in order on this thread.
// `ahead(begin, end)` computes the second half on another thread with the
// arithmetic traps held; it acts on nothing and returns false as soon as it
// meets something the sequential loop would act on (a check that stops the
// run). Meanwhile the first half either runs here as usual, `inOrder(begin,
// end)` acting on whatever it meets just as the sequential loop; or, for a
// loop whose ahead part is much quicker, it too is computed ahead, here.
// Each half that came back clean is finished here, in order, from its results
// by `adopt(begin, end)`; otherwise the results are thrown away and the rest
// of the loop runs here in order, where that thing then happens exactly as it
// would have.
template <FirstHalf firstHalf, class InOrder, class Ahead, class Adopt>
void splitLoop(std::int64_t first, std::int64_t last, InOrder& inOrder, Ahead& ahead, Adopt& adopt) {
    if (last - first < splitNodeLoopThreshold) {
        inOrder(first, last);
        return;
    }
    const std::int64_t middle = first + (last - first) / 2;
    std::future<bool> second = onSecondThread([&] { return runAhead(ahead, middle, last); });
    if (!second.valid()) {
        inOrder(first, last);
        return;
    }
    if constexpr (firstHalf == FirstHalf::Ahead) {
        const bool firstClean = runAhead(ahead, first, middle);
        if (second.get() && firstClean) {
            adopt(first, middle);
            adopt(middle, last);
        } else {
            inOrder(first, last);
        }
    } else {
        inOrder(first, middle);
        if (second.get()) {
            adopt(middle, last);
        } else {
            inOrder(middle, last);
        }
    }
}

template <class InOrder, class Ahead, class Adopt>
void splitNodeLoop(std::int64_t first, std::int64_t last, InOrder inOrder, Ahead ahead, Adopt adopt) {
    splitLoop<FirstHalf::InOrder>(first, last, inOrder, ahead, adopt);
}

template <class InOrder, class Ahead, class Adopt>
void splitNodeLoopAhead(std::int64_t first, std::int64_t last, InOrder inOrder, Ahead ahead, Adopt adopt) {
    splitLoop<FirstHalf::Ahead>(first, last, inOrder, ahead, adopt);
}

}  // namespace pelnar
