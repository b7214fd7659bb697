#pragma once

#include <cstdint>
#include <future>

#include "records/fault_trap.h"
#include "records/run_end.h"

namespace pelnar {

// Node loops of long pipes run their second half on a second thread.
inline constexpr std::int64_t splitNodeLoopThreshold = std::int64_t{1} << 16;

// Runs a node loop over [first, last) as if it ran in order on this thread.
// The first half runs here as usual: `inOrder(begin, end)` acts on whatever it
// meets, just as the sequential loop. Meanwhile `ahead(begin, end)` computes
// the second half on another thread with the arithmetic traps held; it acts
// on nothing and returns false as soon as it meets something the sequential
// loop would act on (a check that stops the run). If it returned true and no
// trapped fault flag was raised, `adopt(begin, end)` finishes the second half
// here from its results; otherwise they are thrown away and the second half
// runs here in order, where that thing then happens exactly as it would have.
template <class InOrder, class Ahead, class Adopt>
void splitNodeLoop(std::int64_t first, std::int64_t last, InOrder inOrder, Ahead ahead, Adopt adopt) {
    if (last - first < splitNodeLoopThreshold) {
        inOrder(first, last);
        return;
    }
    const std::int64_t middle = first + (last - first) / 2;
    std::future<bool> second = std::async(std::launch::async, [&] {
        bool clean = false;
        const bool raised = withTrapsHeld([&] {
            try {
                clean = ahead(middle, last);
            } catch (const RunEnd&) {
                clean = false;  // a report: the run in order gives it again
            }
        });
        return clean && !raised;
    });
    inOrder(first, middle);
    if (second.get()) {
        adopt(middle, last);
    } else {
        inOrder(middle, last);
    }
}

}  // namespace pelnar
