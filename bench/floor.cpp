// The work a long pipe's run cannot do without, each part timed alone on one
// thread: the two fits and the statistics, every node's outer flow (two
// library powers, a square root and seven divisions), the march's chain of
// dependent divisions, the fresh zero-filled pages of the node arrays, the
// text of every node record (two exact 17-digit conversions, in the run's
// vector lanes where the processor has them), and the
// system's copy of the results into a new file. Their sum, shared by two
// processors without any loss, is the least time a run can take on two cores.
//
//   pelnar_floor [nodes]      (10^7 by default; writes floor-out.txt here)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "numeric/checked_math.h"
#include "io/record_writer.h"

namespace {

using pelnar::realPairRecordSize;

constexpr int repeats = 5;
constexpr std::size_t blockRecords = std::size_t{1} << 14;
constexpr std::size_t writeBlock = std::size_t{1} << 20;
constexpr const char* fileName = "floor-out.txt";

// The least of a few timings of `part`, in seconds; `prepare` runs untimed
// before each.
double fastest(const std::function<void()>& part, const std::function<void()>& prepare = [] {}) {
    double best = 1e30;
    for (int k = 0; k < repeats; ++k) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        part();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// A fluid temperature falling from 60 towards 12 along the pipe.
std::vector<double> fallingTemperatures(std::size_t nodes) {
    std::vector<double> t(nodes);
    double x = 60.0;
    for (double& value : t) {
        value = x;
        x = x - (x - 12.0) * 1e-7;
    }
    return t;
}

volatile double sink;  // keeps each part's results alive
constexpr double highReynoldsExponent = static_cast<double>(0.8F);

// The outer flow and the element's coefficient, each step over all nodes
// before the next so that nothing waits on a chain and the steps run as
// vectors: two library powers, a square root and seven divisions per node.
double outerFlow(const std::vector<double>& velocity) {
    const std::size_t nodes = velocity.size();
    std::vector<double> reynolds(nodes), power(nodes), root(nodes), coefficient(nodes);
    return fastest([&] {
        for (std::size_t i = 0; i < nodes; ++i) {
            reynolds[i] = 0.152 * velocity[i] * 1025.0 / 0.00108;
            power[i] = reynolds[i] / 282000.0;
        }
        for (double& p : power) p = pelnar::realPower(p, 0.625) + 1.0;
        for (double& p : power) p = pelnar::realPower(p, highReynoldsExponent);
        for (std::size_t i = 0; i < nodes; ++i) root[i] = std::sqrt(reynolds[i]);
        for (std::size_t i = 0; i < nodes; ++i) {
            const double nusselt = power[i] * root[i] * 0.9 * 0.62 / 1.2 + 0.3;
            const double outer = nusselt * 0.6 / 0.152;
            const double term = 1.0 / (outer * 0.5 * 0.152);
            const double resistance = (term + 0.004 + 0.0005 + 0.1) / 6.283185307179586;
            coefficient[i] = 1.0 / resistance;
        }
        sink = coefficient[nodes / 2];
    });
}

// The two fits at every node (a cubic summed in single precision, the table
// coordinate accumulated node by node), then the statistics: a single
// precision sum of squares about the mean.
double fitsAndStatistics(std::size_t nodes) {
    std::vector<double> temperature(nodes), velocity(nodes);
    const double c[] = {10.0, 4e-5, -3e-10, 1e-16};
    const auto fitted = [&c](double x) {
        float sum = 0.0F;
        sum = static_cast<float>(static_cast<double>(sum) + 1.0 * c[0]);
        sum = static_cast<float>(static_cast<double>(sum) + x * c[1]);
        sum = static_cast<float>(static_cast<double>(sum) + x * x * c[2]);
        sum = static_cast<float>(static_cast<double>(sum) + x * (x * x) * c[3]);
        return static_cast<double>(sum);
    };
    return fastest([&] {
        // The coordinates of a block in order, then its values as vectors.
        constexpr std::size_t block = 64;
        for (std::vector<double>* values : {&temperature, &velocity}) {
            double coordinate = 0.0;
            double coordinates[block];
            double fittedValues[block];
            for (std::size_t first = 0; first + block <= nodes; first += block) {
                for (double& slot : coordinates) slot = coordinate = 0.00866 + coordinate;
                for (std::size_t k = 0; k < block; ++k) fittedValues[k] = fitted(coordinates[k]);
                std::copy(fittedValues, fittedValues + block, values->data() + first);
            }
        }
        float squares = 0.0F;
        for (const double v : velocity) {
            const double d = v - 0.6;
            squares = static_cast<float>(d * d + static_cast<double>(squares));
        }
        sink = squares + temperature[nodes / 2];
    });
}

// Each node's temperature waits for the one before it.
double march(std::size_t nodes) {
    const std::vector<double> ambient(nodes, 12.0);
    const std::vector<double> resistance(nodes, 0.05);
    std::vector<double> t(nodes + 1, 60.0);
    return fastest([&] {
        for (std::size_t i = 0; i < nodes; ++i) {
            t[i + 1] = t[i] - (t[i] - ambient[i]) / (resistance[i] / 0.01 * 99.8 * 4180.0);
        }
        sink = t[nodes];
    });
}

// The four node arrays a run holds at once, each page touched once, and
// given back.
double freshPages(std::size_t nodes) {
    const std::size_t bytes = 4 * nodes * sizeof(double);
    return fastest([&] {
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) std::exit(1);
        auto* values = static_cast<double*>(memory);
        for (std::size_t i = 0; i < bytes / sizeof(double); i += 512) values[i] = 1.0;
        munmap(memory, bytes);
    });
}

// Locations and temperatures into blocks of records, as a run builds them:
// a group of records at a time, the rest one by one.
double records(const std::vector<double>& t) {
    constexpr std::size_t group = pelnar::realPairRecordGroup;
    const auto block = std::make_unique<char[]>(blockRecords * realPairRecordSize);
    return fastest([&] {
        for (std::size_t first = 0; first < t.size(); first += blockRecords) {
            char* out = block.get();
            const std::size_t last = std::min(t.size(), first + blockRecords);
            std::size_t i = first;
            for (; i + group <= last; i += group, out += group * realPairRecordSize) {
                double locations[group];
                for (std::size_t k = 0; k < group; ++k) locations[k] = static_cast<double>(i + k) * 0.01;
                pelnar::writeRealPairRecords(locations, &t[i], out);
            }
            for (; i < last; ++i, out += realPairRecordSize) {
                pelnar::writeRealPairRecord(static_cast<double>(i) * 0.01, t[i], out);
            }
        }
        sink = block[100];
    });
}

// A results file's worth of records, in the blocks a run writes, into a new
// file.
double writing(const std::vector<double>& t) {
    std::vector<char> block(writeBlock);
    for (std::size_t i = 0; i < writeBlock / realPairRecordSize; ++i) {
        pelnar::writeRealPairRecord(static_cast<double>(i) * 0.01, t[i], block.data() + i * realPairRecordSize);
    }
    const std::size_t total = t.size() * realPairRecordSize;
    return fastest(
        [&] {
            const int fd = open(fileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) std::exit(1);
            for (std::size_t done = 0; done < total;) {
                const ssize_t n = write(fd, block.data(), std::min(writeBlock, total - done));
                if (n <= 0) std::exit(1);
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        },
        [] { unlink(fileName); });
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    if (nodes < writeBlock / realPairRecordSize) {
        std::fprintf(stderr, "at least %zu nodes\n", writeBlock / realPairRecordSize);
        return 2;
    }
    const std::vector<double> t = fallingTemperatures(nodes);
    // The benchmark's ambient velocities, from 0.5 to 0.8 m/s.
    std::vector<double> velocity(nodes);
    for (std::size_t i = 0; i < nodes; ++i) {
        velocity[i] = 0.5 + 0.3 * static_cast<double>(i) / static_cast<double>(nodes);
    }
    struct Part {
        const char* name;
        double seconds;
    };
    const Part parts[] = {
        {"the fits and the statistics", fitsAndStatistics(nodes)},
        {"the outer flow of every node", outerFlow(velocity)},
        {"the march's chain of divisions", march(nodes)},
        {"fresh pages for four node arrays", freshPages(nodes)},
        {"the records, as pelnar builds them", records(t)},
        {"the system's copy into a new file", writing(t)},
    };
    double total = 0.0;
    for (const Part& part : parts) {
        std::printf("%-36s %7.3f s\n", part.name, part.seconds);
        total += part.seconds;
    }
    std::printf("%-36s %7.3f s\n", "all of it on one core", total);
    std::printf("%-36s %7.3f s\n", "shared by two cores, at best", total / 2);
}
