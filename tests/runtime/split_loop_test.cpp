/*
 * Checks splitNodeLoop and splitNodeLoopAhead, which split a node range so part of it can run
 * ahead on a second thread, either adopting that part or running it in order instead. Each test
 * records the ranges passed to the in-order and adopt callbacks and compares them with the split
 * expected at nodes / 2. The ahead callbacks return true, return false, throw a RunEnd or divide
 * by zero, and only the clean outcome is expected to lead to adoption. Tests that need a second
 * thread skip when secondThreadAllowed says no.
 */
#include "runtime/split_loop.h"
#include "runtime/switches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "runtime/run_end.h"

namespace pelnar {
namespace {

using Range = std::pair<std::int64_t, std::int64_t>;

// Ranges in the order the callbacks received them: inOrder for work run on the calling path,
// adopted for ahead results taken over.
struct Calls {
    std::vector<Range> inOrder;
    std::vector<Range> adopted;
};

// Runs a split loop over [0, nodes) whose ahead part behaves as told.
template <class Ahead>
Calls splitRun(std::int64_t nodes, Ahead ahead) {
    Calls calls;
    // The loop always starts at 0, so every expected range below starts at 0 or at the midpoint.
    splitNodeLoop(
        0, nodes, [&](std::int64_t b, std::int64_t e) { calls.inOrder.emplace_back(b, e); }, ahead,
        [&](std::int64_t b, std::int64_t e) { calls.adopted.emplace_back(b, e); });
    return calls;
}

// Work the system has no memory to hand to a thread: the caller is told to
// do it itself rather than the run ending.
TEST(SplitNodeLoop, NoMemoryForASecondThreadLeavesTheWorkHere) {
    // Copying and moving both throw bad_alloc, so handing the callable to another thread fails at
    // once; the test expects an invalid handle rather than an escaping exception.
    struct NoMemoryToMove {
        NoMemoryToMove() = default;
        NoMemoryToMove(const NoMemoryToMove&) { throw std::bad_alloc(); }
        NoMemoryToMove(NoMemoryToMove&&) { throw std::bad_alloc(); }
        bool operator()() const { return true; }
    };
    EXPECT_FALSE(onSecondThread(NoMemoryToMove{}).valid());
}

TEST(SplitNodeLoop, ShortLoopsRunInOrderOnly) {
    bool aheadRan = false;
    // One node below the threshold: the ahead part must never be called, and the whole range must
    // come as one in-order call.
    const Calls calls = splitRun(splitNodeLoopThreshold - 1, [&](std::int64_t, std::int64_t) {
        aheadRan = true;
        return true;
    });
    EXPECT_FALSE(aheadRan);
    EXPECT_EQ(calls.inOrder, (std::vector<Range>{{0, splitNodeLoopThreshold - 1}}));
    EXPECT_TRUE(calls.adopted.empty());
}

TEST(SplitNodeLoop, SecondHalfIsAdoptedOnlyWhenNothingHappenedAhead) {
    if (!secondThreadAllowed()) GTEST_SKIP() << "PELNAR_THREADS=1 keeps every loop on one thread";
    // Three times the threshold plus one is well above it and odd, so middle rounds down; with a
    // threshold of 100 that is 301 nodes split at 150.
    const std::int64_t nodes = 3 * splitNodeLoopThreshold + 1;
    const std::int64_t middle = nodes / 2;
    // volatile keeps 1.0 / zero from being folded at compile time, so the division happens inside
    // the ahead part while it runs.
    volatile double zero = 0.0;
    volatile double kept = 0.0;
    struct Case {
        const char* what;
        std::function<bool()> ahead;
        bool adopted;
    };
    const Case cases[] = {
        {"clean", [] { return true; }, true},
        {"a check that stops the run", [] { return false; }, false},
        {"a report", []() -> bool { throw RunEnd{1, "report"}; }, false},
        {"a trapped fault, held", [&] {
             kept = 1.0 / zero;
             return true;
         },
         false},
    };
    for (const auto& c : cases) {
        // The ahead part must get exactly the upper half; when it is not adopted, the upper half
        // is expected to run in order after the lower half.
        const Calls calls = splitRun(nodes, [&](std::int64_t b, std::int64_t e) {
            EXPECT_EQ(b, middle);
            EXPECT_EQ(e, nodes);
            return c.ahead();
        });
        if (c.adopted) {
            EXPECT_EQ(calls.inOrder, (std::vector<Range>{{0, middle}})) << c.what;
            EXPECT_EQ(calls.adopted, (std::vector<Range>{{middle, nodes}})) << c.what;
        } else {
            EXPECT_EQ(calls.inOrder, (std::vector<Range>{{0, middle}, {middle, nodes}})) << c.what;
            EXPECT_TRUE(calls.adopted.empty()) << c.what;
        }
    }
}

// With both halves ahead, both are adopted in order when both are clean, and
// the whole loop runs in order when anything happened in either half.
TEST(SplitNodeLoop, BothHalvesAheadAreAdoptedOnlyWhenBothAreClean) {
    if (!secondThreadAllowed()) GTEST_SKIP() << "PELNAR_THREADS=1 keeps every loop on one thread";
    const std::int64_t nodes = 3 * splitNodeLoopThreshold + 1;
    const std::int64_t middle = nodes / 2;
    volatile double zero = 0.0;
    volatile double kept = 0.0;
    const auto trapped = [&] {
        kept = 1.0 / zero;
        return true;
    };
    const auto report = []() -> bool { throw RunEnd{1, "report"}; };
    struct Case {
        const char* what;
        std::function<bool()> firstHalf;
        std::function<bool()> secondHalf;
        bool adopted;
    };
    const Case cases[] = {
        {"clean", [] { return true; }, [] { return true; }, true},
        {"a stop in the first half", [] { return false; }, [] { return true; }, false},
        {"a stop in the second half", [] { return true; }, [] { return false; }, false},
        {"a report in the first half", report, [] { return true; }, false},
        {"a trapped fault in the second half", [] { return true; }, trapped, false},
    };
    for (const auto& c : cases) {
        Calls calls;
        // Both halves go ahead here and are told apart by b; a failure in either half is expected
        // to give one in-order call over the whole range and no adoption.
        splitNodeLoopAhead(
            0, nodes, [&](std::int64_t b, std::int64_t e) { calls.inOrder.emplace_back(b, e); },
            [&](std::int64_t b, std::int64_t e) {
                EXPECT_TRUE((b == 0 && e == middle) || (b == middle && e == nodes));
                return b == 0 ? c.firstHalf() : c.secondHalf();
            },
            [&](std::int64_t b, std::int64_t e) { calls.adopted.emplace_back(b, e); });
        if (c.adopted) {
            EXPECT_TRUE(calls.inOrder.empty()) << c.what;
            EXPECT_EQ(calls.adopted, (std::vector<Range>{{0, middle}, {middle, nodes}})) << c.what;
        } else {
            EXPECT_EQ(calls.inOrder, (std::vector<Range>{{0, nodes}})) << c.what;
            EXPECT_TRUE(calls.adopted.empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace pelnar
