#pragma once

#include <string_view>

#include "runtime/fault_trap.h"

namespace pelnar {

// The fatal stop of a check that fails, travelling up to the run sequence,
// which shows the message on the console and ends the run with the rejected
// input's status. The message is one of the catalogue's stop messages.
struct Stop {
    std::string_view message;
};

[[noreturn]] inline void stopWith(std::string_view message) {
    faultCheckpoint();
    throw Stop{message};
}

}  // namespace pelnar
