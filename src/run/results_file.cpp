#include "run/results_file.h"

#include <cstddef>
#include <cstdint>

namespace pelnar {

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

    // A node's location is the product of its index and the element length,
    // never a running sum.
    for (std::int64_t i = 0; i <= last; ++i) {
        writer.beginWrite(Channel::Results);
        writer.writeReal64(static_cast<double>(i) * state.elementLength);
        writer.writeReal64(state.fluidTemperature[static_cast<std::size_t>(i)]);
        writer.endWrite();
    }

    writer.closeResults();
}

}  // namespace pelnar
