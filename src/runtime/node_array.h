#pragma once

#include <cstddef>
#include <initializer_list>
#include <new>
#include <span>
#include <vector>

#include "runtime/reports.h"

namespace pelnar {

// A node array, indexed 0..elementCount: doubles in anonymous memory of their
// own, which the system hands out zero-filled as it is first touched, so a
// long pipe's millions of nodes are not cleared twice.
class NodeArray {
public:
    NodeArray() = default;
    // Throws std::bad_alloc when the memory cannot be obtained.
    explicit NodeArray(std::size_t count);
    ~NodeArray();
    NodeArray(NodeArray&& other) noexcept;
    NodeArray& operator=(NodeArray&& other) noexcept;
    NodeArray(const NodeArray&) = delete;
    NodeArray& operator=(const NodeArray&) = delete;

    double& operator[](std::size_t i) { return values_[i]; }
    const double& operator[](std::size_t i) const { return values_[i]; }
    std::size_t size() const { return count_; }
    double* data() { return values_; }
    const double* data() const { return values_; }
    operator std::span<double>() { return {values_, count_}; }
    operator std::span<const double>() const { return {values_, count_}; }

private:
    void release() noexcept;

    double* values_ = nullptr;
    std::size_t count_ = 0;
};

// A vector of `count` values for the layer and table arrays; memory that
// cannot be obtained ends the run with the exhausted-memory report.
template <class T>
std::vector<T> createArray(std::size_t count);

// Node arrays of count nodes each: more memory than this process may take
// (usableMemoryBytes) with the `held` arrays of as many nodes it has made
// before, or memory that cannot be obtained, ends the run the same way.
void createNodeArrays(std::size_t count, std::initializer_list<NodeArray*> arrays, std::size_t held = 0);

template <class T>
std::vector<T> createArray(std::size_t count) {
    try {
        return std::vector<T>(count);
    } catch (const std::bad_alloc&) {
        failAllocatableArray();
    }
}

}  // namespace pelnar
