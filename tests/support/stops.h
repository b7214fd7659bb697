#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/stop.h"

namespace pelnar::testing {

// The message of the fatal stop that `work` must end with; a failure, and an
// empty message, when it does not stop.
template <class Work>
std::string stopMessageOf(Work&& work) {
    try {
        work();
    } catch (const Stop& stop) {
        return std::string(stop.message);
    }
    ADD_FAILURE() << "the step did not stop";
    return {};
}

}  // namespace pelnar::testing
