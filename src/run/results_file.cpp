#include "run/results_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>

namespace pelnar {

namespace {

// The node records are built in blocks, alternately here and on a second
// thread, and written in node order: building the text is most of the work
// of a long pipe, and each record depends on its node alone.
constexpr std::int64_t nodesPerBlock = std::int64_t{1} << 15;

// The records of nodes first..last - 1 into `records`, replacing what it
// held: location, then fluid temperature. A node's location is the product
// of its index and the element length, never a running sum.
void buildNodeRecords(const RunState& state, std::int64_t first, std::int64_t last, ResultsRecords& records) {
    records.bytes().clear();
    RecordBuilder& step = records.step();
    for (std::int64_t i = first; i < last; ++i) {
        step.begin();
        step.number(static_cast<double>(i) * state.elementLength, RealKind::Real64);
        step.number(state.fluidTemperature[static_cast<std::size_t>(i)], RealKind::Real64);
        step.end();
    }
}

void writeNodeRecords(RecordWriter& writer, const RunState& state) {
    const std::int64_t nodes = static_cast<std::int64_t>(state.elementCount) + 1;
    const std::int64_t blocks = (nodes + nodesPerBlock - 1) / nodesPerBlock;
    // This thread fills one set of records over and over; the second thread
    // fills two by turns, one while the other is written.
    ResultsRecords here;
    ResultsRecords there[2];
    const auto build = [&](std::int64_t b, ResultsRecords& records) {
        buildNodeRecords(state, b * nodesPerBlock, std::min(nodes, (b + 1) * nodesPerBlock), records);
    };
    // Odd blocks on the second thread, one ahead, so that it builds while
    // this thread builds and writes.
    std::future<void> odd;
    if (blocks > 1) odd = std::async(std::launch::async, build, 1, std::ref(there[0]));
    for (std::int64_t b = 0; b < blocks; b += 2) {
        build(b, here);
        writer.writeResultsRecords(here.bytes());
        if (b + 1 < blocks) {
            odd.get();
            ResultsRecords& built = there[(b / 2) % 2];
            if (b + 3 < blocks) odd = std::async(std::launch::async, build, b + 3, std::ref(there[(b / 2 + 1) % 2]));
            writer.writeResultsRecords(built.bytes());
        }
    }
}

}  // namespace

void writeResults(RecordWriter& writer, const RunState& state) {
    // The locations grow in magnitude with the node index, so the last one is
    // the largest: it is formed before the file is opened, so that a location
    // beyond the double range ends the run with its overflow report while an
    // earlier results file is still untouched. The volatile store keeps the
    // product in front of the open.
    const std::int64_t last = state.elementCount;
    const volatile double lastLocation = static_cast<double>(last) * state.elementLength;
    static_cast<void>(lastLocation);

    writer.openResults(resultsFileName);

    writer.beginWrite(Channel::Results);
    writer.writeText("Averaged Overall Heat Transfer Coefficient =");
    writer.writeReal32(state.meanCoefficient);
    writer.endWrite();

    writer.beginWrite(Channel::Results);
    writer.writeText("Standard Deviation of elemental Overall Heat Transfer Coefficients =");
    writer.writeReal32(state.coefficientDeviation);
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

    writeNodeRecords(writer, state);

    writer.closeResults();
}

}  // namespace pelnar
