#include "runtime/usable_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

namespace pelnar {

namespace {

constexpr std::uint64_t unlimited = UINT64_MAX;
constexpr std::uint64_t kibibyte = 1024;

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The whole number at the start of the text (after blanks), or `otherwise`.
std::uint64_t leadingNumber(std::string_view text, std::uint64_t otherwise) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return otherwise;
    std::uint64_t value = 0;
    const auto read = std::from_chars(text.data() + first, text.data() + text.size(), value);
    return read.ec == std::errc{} ? value : otherwise;
}

// A field of /proc/meminfo, in bytes, or `otherwise` where it is missing.
std::uint64_t memInfoField(const std::string& text, std::string_view name, std::uint64_t otherwise) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        const std::uint64_t kib = leadingNumber(std::string_view(line).substr(name.size() + 1), unlimited);
        return kib == unlimited ? otherwise : kib * kibibyte;
    }
    return otherwise;
}

std::uint64_t kernelAvailable(const MemorySources& sources) {
    const std::string text = fileText(sources.proc + "/meminfo");
    const std::uint64_t available = memInfoField(text, "MemAvailable", unlimited);
    if (available == unlimited) return unlimited;
    return available + memInfoField(text, "SwapFree", 0);
}

// The least limit in `file` of the control group at `path` and of every
// group above it (a "max", or a file that is not there, sets none).
std::uint64_t groupLimit(const std::string& root, std::string path, const std::string& file) {
    std::uint64_t least = unlimited;
    for (;;) {
        const std::string text = fileText(root + path + (path.ends_with('/') ? "" : "/") + file);
        least = std::min(least, leadingNumber(text, unlimited));
        if (path.empty() || path == "/") return least;
        const auto slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

// The groups of /proc/self/cgroup: "0::<path>" in the second version,
// "<n>:<controllers>:<path>" with "memory" among the controllers in the first.
std::uint64_t controlGroupLimit(const MemorySources& sources) {
    std::uint64_t least = unlimited;
    std::istringstream lines(fileText(sources.proc + "/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.starts_with("0::")) {
            least = std::min(least, groupLimit(sources.cgroups, path, "memory.max"));
            least = std::min(least, groupLimit(sources.cgroups + "/unified", path, "memory.max"));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "memory") {
                least = std::min(least, groupLimit(sources.cgroups + "/memory", path, "memory.limit_in_bytes"));
            }
        }
    }
    return least;
}

// The room under RLIMIT_AS: the limit less the address space in use.
std::uint64_t addressSpaceRoom(const MemorySources& sources) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
    const std::uint64_t pages = leadingNumber(fileText(sources.proc + "/self/statm"), 0);
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

std::uint64_t usableMemoryBytes(const MemorySources& sources) {
    return std::min({kernelAvailable(sources), controlGroupLimit(sources), addressSpaceRoom(sources)});
}

}  // namespace pelnar
