#include "runtime/node_array.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/reports.h"
#include "runtime/usable_memory.h"

namespace pelnar {

void createNodeArrays(std::size_t count, std::initializer_list<NodeArray*> arrays, std::size_t held) {
    // Arrays larger than this process may take are refused at once, before
    // the system would have to end the process for touching them (a
    // container's or a batch job's limit included).
    if ((held + arrays.size()) * count * sizeof(double) > usableMemoryBytes()) failAllocatableArray();
    try {
        for (NodeArray* array : arrays) *array = NodeArray(count);
    } catch (const std::bad_alloc&) {
        failAllocatableArray();
    }
}

NodeArray::NodeArray(std::size_t count) : count_(count) {
    if (count == 0) return;
    const std::size_t bytes = count * sizeof(double);
    // Anonymous memory arrives zero-filled, page by page as it is touched.
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        count_ = 0;
        throw std::bad_alloc();
    }
    values_ = static_cast<double*>(memory);
}

NodeArray::~NodeArray() { release(); }

NodeArray::NodeArray(NodeArray&& other) noexcept
    : values_(std::exchange(other.values_, nullptr)), count_(std::exchange(other.count_, 0)) {}

NodeArray& NodeArray::operator=(NodeArray&& other) noexcept {
    if (this != &other) {
        release();
        values_ = std::exchange(other.values_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

void NodeArray::release() noexcept {
    if (values_ != nullptr) ::munmap(values_, count_ * sizeof(double));
    values_ = nullptr;
    count_ = 0;
}

}  // namespace pelnar
