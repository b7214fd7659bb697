#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string_view>

#include "runtime/split_loop.h"

namespace pelnar {

// Output made of blocks that depend on their own data alone, built by this
// thread and a second one and written in order by this thread: on a long pipe
// building the text is most of the work. A block is built into one of a few
// slots, once the block the slot held before is written.
//
// `build(b, out)` writes block b's bytes (at most slotBytes) to out and
// returns their number; `write(bytes)` writes a block's bytes and may end the
// run by throwing, which lets the second thread go before it goes on up.
template <class Build, class Write>
class OrderedBlocks {
public:
    OrderedBlocks(std::int64_t blocks, std::size_t slotBytes, Build build, Write write)
        : blocks_(blocks), build_(std::move(build)), write_(std::move(write)) {
        for (Slot& slot : slots_) slot.bytes = std::make_unique<char[]>(slotBytes);
    }

    void run() {
        std::future<void> second;
        if (blocks_ > 1) second = onSecondThread([this] { buildAhead(); });
        if (!second.valid()) {
            nextBlock_.store(blocks_);  // every block is built here
            for (std::int64_t b = 0; b < blocks_; ++b) {
                build(b);
                writeBlock(b);
            }
            return;
        }
        try {
            for (std::int64_t b = 0; b < blocks_; ++b) {
                awaitBlock(b);
                writeBlock(b);
            }
        } catch (...) {
            release(second);
            throw;
        }
        second.get();
    }

private:
    static constexpr std::int64_t slotCount = 4;

    struct Slot {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::atomic<std::int64_t> block{-1};  // the block whose bytes it holds
    };

    Slot& slotOf(std::int64_t b) { return slots_[static_cast<std::size_t>(b % slotCount)]; }

    void build(std::int64_t b) {
        Slot& slot = slotOf(b);
        slot.size = build_(b, slot.bytes.get());
        slot.block.store(b, std::memory_order_release);
        slot.block.notify_all();
    }

    // The second thread takes the next block nobody has taken, waits until
    // its slot is free and builds it.
    void buildAhead() {
        for (;;) {
            const std::int64_t b = nextBlock_.fetch_add(1);
            if (b >= blocks_) return;
            for (std::int64_t w = written_.load(std::memory_order_acquire); w <= b - slotCount;
                 w = written_.load(std::memory_order_acquire)) {
                written_.wait(w);
            }
            build(b);
        }
    }

    // Until block b is built, this thread builds the next block nobody has
    // taken whose slot is free, rather than wait.
    void awaitBlock(std::int64_t b) {
        Slot& slot = slotOf(b);
        for (;;) {
            const std::int64_t held = slot.block.load(std::memory_order_acquire);
            if (held == b) return;
            std::int64_t next = nextBlock_.load();
            if (next < blocks_ && next < b + slotCount && nextBlock_.compare_exchange_strong(next, next + 1)) {
                build(next);
            } else if (next > b) {
                slot.block.wait(held);  // the second thread is building it
            }
        }
    }

    void writeBlock(std::int64_t b) {
        const Slot& slot = slotOf(b);
        write_(std::string_view(slot.bytes.get(), slot.size));
        written_.store(b + 1, std::memory_order_release);
        written_.notify_all();
    }

    // A failed write ends the run: the second thread takes no further block
    // and is let go of any wait.
    void release(std::future<void>& second) {
        nextBlock_.store(blocks_);
        written_.store(blocks_ + slotCount);
        written_.notify_all();
        second.wait();
    }

    const std::int64_t blocks_;
    Build build_;
    Write write_;
    Slot slots_[slotCount];
    std::atomic<std::int64_t> nextBlock_{0};
    std::atomic<std::int64_t> written_{0};
};

// Builds and writes `count` items in blocks of `perBlock`, as above.
template <class Build, class Write>
void writeInOrderedBlocks(std::int64_t count, std::int64_t perBlock, std::size_t slotBytes, Build build,
                          Write write) {
    const std::int64_t blocks = (count + perBlock - 1) / perBlock;
    OrderedBlocks<Build, Write>(blocks, slotBytes, std::move(build), std::move(write)).run();
}

}  // namespace pelnar
