#include "run/results_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <future>

namespace pelnar {

namespace {

// The node records are built in blocks, alternately here and on a second
// thread, and written in node order: building the text is most of the work
// of a long pipe, and each record depends on its node alone.
constexpr std::int64_t nodesPerBlock = std::int64_t{1} << 15;

// The records of nodes first..last - 1: location, then fluid temperature. A
// node's location is the product of its index and the element length, never
// a running sum.
std::string nodeRecords(const RunState& state, std::int64_t first, std::int64_t last) {
    ResultsRecords records;
    records.bytes().reserve(static_cast<std::size_t>(last - first) * 52);
    RecordBuilder& step = records.step();
    for (std::int64_t i = first; i < last; ++i) {
        step.begin();
        step.number(static_cast<double>(i) * state.elementLength, RealKind::Real64);
        step.number(state.fluidTemperature[static_cast<std::size_t>(i)], RealKind::Real64);
        step.end();
    }
    return std::move(records.bytes());
}

void writeNodeRecords(RecordWriter& writer, const RunState& state) {
    const std::int64_t nodes = static_cast<std::int64_t>(state.elementCount) + 1;
    const std::int64_t blocks = (nodes + nodesPerBlock - 1) / nodesPerBlock;
    const auto block = [&](std::int64_t b) {
        return nodeRecords(state, b * nodesPerBlock, std::min(nodes, (b + 1) * nodesPerBlock));
    };
    // Odd blocks on the second thread, one in hand at a time, so that it
    // builds while this thread builds and writes.
    std::future<std::string> odd;
    if (blocks > 1) odd = std::async(std::launch::async, block, 1);
    for (std::int64_t b = 0; b < blocks; b += 2) {
        writer.writeResultsRecords(block(b));
        if (b + 1 < blocks) {
            const std::string next = odd.get();
            if (b + 3 < blocks) odd = std::async(std::launch::async, block, b + 3);
            writer.writeResultsRecords(next);
        }
    }
}

}  // namespace

void writeResults(RecordWriter& writer, const RunState& state) {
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
