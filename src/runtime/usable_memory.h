#pragma once

#include <cstdint>
#include <string>

namespace pelnar {

// Where the system tells how much memory a process may use: its own files
// under /proc and the control groups under /sys/fs/cgroup. Tests give others.
struct MemorySources {
    std::string proc = "/proc";
    std::string cgroups = "/sys/fs/cgroup";
};

// The memory this process may still take, in bytes: the least of what the
// kernel could still give (available memory and free swap), the limit of
// the control groups it runs in (memory.max, or memory.limit_in_bytes in
// the first version of control groups; a batch job's or a container's
// limit), and the room left under its address-space limit (RLIMIT_AS).
// UINT64_MAX where none of them says anything.
std::uint64_t usableMemoryBytes(const MemorySources& sources = {});

}  // namespace pelnar
