#include "model/run_state.h"

#include <sys/sysinfo.h>

#include <cstdint>
#include <new>

#include "runtime/reports.h"

namespace pelnar {

namespace {

// The memory the system could give at all, physical and swap.
std::uint64_t obtainableBytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return UINT64_MAX;
    return (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

template <class T>
void createOneBased(OneBasedArray<T>& array, std::int32_t count) {
    try {
        array = OneBasedArray<T>(count);
    } catch (const std::bad_alloc&) {
        failAllocatableArray();
    }
}

}  // namespace

void createNodeArrays(RunState& state) {
    const auto nodes = static_cast<std::size_t>(state.elementCount) + 1;
    // Arrays larger than the machine could ever hold are refused at once,
    // before the system would have to end the process for touching them.
    if (5 * nodes * sizeof(double) > obtainableBytes()) failAllocatableArray();
    try {
        for (NodeArray* array : {&state.ambientTemperature, &state.ambientVelocity, &state.elementResistance,
                                 &state.elementCoefficient, &state.fluidTemperature}) {
            *array = NodeArray(nodes);
        }
    } catch (const std::bad_alloc&) {
        failAllocatableArray();
    }
}

void createLayerArrays(RunState& state) {
    for (auto* array : {&state.layerConductivity, &state.layerThickness, &state.layerResistance,
                        &state.layerInnerDiameter, &state.layerOuterDiameter}) {
        createOneBased(*array, state.layerCount);
    }
    createOneBased(state.layerName, state.layerCount);
}

void createTableArrays(RunState& state, std::int32_t rowCount) {
    createOneBased(state.tableValues, rowCount);
    createOneBased(state.tablePositions, rowCount);
}

void releaseTableArrays(RunState& state) {
    state.tableValues.release();
    state.tablePositions.release();
}

}  // namespace pelnar
