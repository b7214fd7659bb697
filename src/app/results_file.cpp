#include "app/results_file.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>

#include "runtime/split_loop.h"

namespace pelnar {

namespace {

// The node records are built in blocks, by this thread and a second one, and
// written in node order by this thread: building the text is most of the work
// of a long pipe, and each record depends on its node alone. A block is built
// into one of a few slots, once the block the slot held before is written.
constexpr std::int64_t nodesPerBlock = std::int64_t{1} << 14;
constexpr std::int64_t slotCount = 4;
constexpr std::size_t blockBytes = static_cast<std::size_t>(nodesPerBlock) * realPairRecordSize;

// The records of nodes first..last - 1: location, then fluid temperature. A
// node's location is the product of its index and the element length, never
// a running sum. Returns the number of bytes.
std::size_t buildNodeRecords(const RunState& state, std::int64_t first, std::int64_t last, char* out) {
    std::int64_t i = first;
    const double length = state.pipe.elementLength;
    for (; i + realPairRecordGroup <= last; i += realPairRecordGroup) {
        double locations[realPairRecordGroup];
        for (int k = 0; k < realPairRecordGroup; ++k) locations[k] = static_cast<double>(i + k) * length;
        writeRealPairRecords(locations, &state.fluidTemperature[static_cast<std::size_t>(i)], out);
        out += realPairRecordGroup * realPairRecordSize;
    }
    for (; i < last; ++i) {
        writeRealPairRecord(static_cast<double>(i) * length, state.fluidTemperature[static_cast<std::size_t>(i)], out);
        out += realPairRecordSize;
    }
    return static_cast<std::size_t>(last - first) * realPairRecordSize;
}

class NodeRecordBlocks {
public:
    explicit NodeRecordBlocks(const RunState& state)
        : state_(state), nodes_(static_cast<std::int64_t>(state.pipe.elementCount) + 1),
          blocks_((nodes_ + nodesPerBlock - 1) / nodesPerBlock) {
        for (Slot& slot : slots_) slot.bytes = std::make_unique<char[]>(blockBytes);
    }

    void write(RecordWriter& writer) {
        std::future<void> second;
        if (blocks_ > 1) second = onSecondThread([this] { buildAhead(); });
        if (!second.valid()) {
            nextBlock_.store(blocks_);  // every block is built here
            for (std::int64_t b = 0; b < blocks_; ++b) {
                build(b);
                writeBlock(writer, b);
            }
            return;
        }
        try {
            for (std::int64_t b = 0; b < blocks_; ++b) {
                awaitBlock(b);
                writeBlock(writer, b);
            }
        } catch (...) {
            release(second);
            throw;
        }
        second.get();
    }

private:
    struct Slot {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::atomic<std::int64_t> block{-1};  // the block whose records it holds
    };

    Slot& slotOf(std::int64_t b) { return slots_[static_cast<std::size_t>(b % slotCount)]; }

    void build(std::int64_t b) {
        Slot& slot = slotOf(b);
        slot.size = buildNodeRecords(state_, b * nodesPerBlock, std::min(nodes_, (b + 1) * nodesPerBlock),
                                     slot.bytes.get());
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

    void writeBlock(RecordWriter& writer, std::int64_t b) {
        const Slot& slot = slotOf(b);
        writer.writeResultsRecords({slot.bytes.get(), slot.size});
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

    const RunState& state_;
    const std::int64_t nodes_;
    const std::int64_t blocks_;
    Slot slots_[slotCount];
    std::atomic<std::int64_t> nextBlock_{0};
    std::atomic<std::int64_t> written_{0};
};

}  // namespace

void writeResults(RecordWriter& writer, const RunState& state) {
    // The locations grow in magnitude with the node index, so the last one is
    // the largest: it is formed before the file is opened, so that a location
    // beyond the double range ends the run with its overflow report while an
    // earlier results file is still untouched. The volatile store keeps the
    // product in front of the open.
    const std::int64_t last = state.pipe.elementCount;
    const volatile double lastLocation = static_cast<double>(last) * state.pipe.elementLength;
    static_cast<void>(lastLocation);

    writer.openResults(resultsFileName);

    writer.beginWrite(Channel::Results);
    writer.writeText("Averaged Overall Heat Transfer Coefficient =");
    writer.writeReal32(state.statistics.meanCoefficient);
    writer.endWrite();

    writer.beginWrite(Channel::Results);
    writer.writeText("Standard Deviation of elemental Overall Heat Transfer Coefficients =");
    writer.writeReal32(state.statistics.coefficientDeviation);
    writer.endWrite();

    writer.beginWrite(Channel::Results);
    writer.writeText("Internal Mass Flow Rate =");
    writer.writeReal64(state.massFlowRate);
    writer.endWrite();

    writer.beginWrite(Channel::Results);
    writer.endWrite();

    writer.beginWrite(Channel::Results);
    writer.writeText("     Location");
    writer.writeText("           Temperature");
    writer.endWrite();

    NodeRecordBlocks(state).write(writer);

    writer.closeResults();
}

}  // namespace pelnar
