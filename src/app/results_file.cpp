#include "app/results_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "runtime/ordered_blocks.h"

namespace pelnar {

namespace {

// The node records are built in blocks, by this thread and a second one, and
// written in node order by this thread (OrderedBlocks): each record depends
// on its node alone.
constexpr std::int64_t nodesPerBlock = std::int64_t{1} << 14;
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

// The locations grow in magnitude with the node index, so the last one is
// the largest: it is formed before the file is opened, so that a location
// beyond the double range ends the run with its overflow report while an
// earlier results file is still untouched. The volatile store keeps the
// product in front of the open.
void formLastLocation(const RunState& state) {
    const volatile double lastLocation = static_cast<double>(state.pipe.elementCount) * state.pipe.elementLength;
    static_cast<void>(lastLocation);
}

// The write steps of the results file, on a writer whose results are open.
void writeResultsRecords(RecordWriter& writer, const RunState& state) {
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

    const std::int64_t nodes = static_cast<std::int64_t>(state.pipe.elementCount) + 1;
    writeInOrderedBlocks(
        nodes, nodesPerBlock, blockBytes,
        [&state, nodes](std::int64_t b, char* out) {
            return buildNodeRecords(state, b * nodesPerBlock, std::min(nodes, (b + 1) * nodesPerBlock), out);
        },
        [&writer](std::string_view records) { writer.writeResultsRecords(records); });
}

}  // namespace

void writeResults(RecordWriter& writer, const RunState& state) {
    formLastLocation(state);
    writer.openResults(resultsFileName);
    writeResultsRecords(writer, state);
    writer.closeResults();
}

void writeResultsTo(RecordWriter& writer, const RunState& state, OutputStream& stream) {
    formLastLocation(state);
    writer.openResultsOn(stream);
    writeResultsRecords(writer, state);
    writer.closeResults();
}

}  // namespace pelnar
