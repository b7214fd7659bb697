// The work a long pipe's run cannot do without, each part timed alone on one
// thread and done by the model's own steps, so that nothing here can drift
// from the model: the two fits at every node and the statistics, every
// node's outer flow and coefficient, the march's chain of dependent
// divisions, the fresh zero-filled pages of the node arrays, the text of
// every node record (two exact 17-digit conversions, in the run's vector
// lanes where the processor has them), and the system's copy of the results
// into a new file. Their sum, shared by two processors without any loss, is
// the least time a run can take on two cores.
//
//   pelnar_floor [nodes]      (10^7 by default; writes floor-out.txt here)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "io/record_writer.h"
#include "model/outer_flow.h"
#include "model/march.h"
#include "model/run_state.h"
#include "model/statistics.h"
#include "model/wall.h"
#include "numeric/fitted_polynomial.h"
#include "runtime/node_array.h"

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

// The benchmark's pipe: 0.1 m steel with a 20 mm coating in sea water,
// water inside, laid at 30 degrees across tables of 20 rows.
struct Pipeline {
    Pipeline() {
        layers[0].conductivity = 45.0;
        layers[0].thickness = 0.006;
        layers[1].conductivity = 0.25;
        layers[1].thickness = 0.02;
        pelnar::buildWall(0.1, layers, wall);
        medium.density = 1025.0F;
        medium.viscosity = 0.00108;
        medium.conductivity = 0.6;
        medium.specificHeat = 3990.0F;
    }
    pelnar::Layer layers[2];
    pelnar::LayerGeometry wall[2];
    pelnar::Fluid medium;
    float innerResistance = 0.0400F;
    float pi = 3.14159274F;
};

// The two fits at every node, in the blocks the profile fit evaluates (a
// cubic summed in single precision, the table coordinate accumulated node
// by node), then the statistics of the coefficients.
double fitsAndStatistics(std::size_t nodes) {
    std::vector<double> temperature(nodes), velocity(nodes);
    const double c[] = {10.0, 4e-5, -3e-10, 1e-16};
    return fastest([&] {
        constexpr std::size_t block = pelnar::fitBlock;
        for (std::vector<double>* values : {&temperature, &velocity}) {
            double coordinate = 0.0;
            double coordinates[block];
            for (std::size_t first = 0; first + block <= nodes; first += block) {
                for (double& slot : coordinates) slot = coordinate = 0.00866 + coordinate;
                pelnar::fittedBlock(4, coordinates, c, values->data() + first);
            }
        }
        const pelnar::Statistics statistics = pelnar::computeStatistics(velocity, 0.6 * static_cast<double>(nodes));
        sink = statistics.coefficientDeviation + temperature[nodes / 2];
    });
}

// Every node's outer flow, in the groups of the run's vector path (two
// library powers, a square root and five divisions per node), then its
// resistance and coefficient (two divisions more). Done on one thread this
// way, as the part ahead of a long pipe's run does it; the step itself on
// one thread would take the plain path.
double outerFlow(const std::vector<double>& velocity) {
    const Pipeline pipe;
    const std::size_t nodes = velocity.size() / pelnar::outerFlowGroup * pelnar::outerFlowGroup;
    const float prandtl = pelnar::computeOuterPrandtl(pipe.medium);
    const pelnar::OuterFlowTerms terms = pelnar::outerFlowTerms(pelnar::outerDiameterOf(pipe.wall), pipe.medium, prandtl);
    std::vector<double> term(nodes), reynolds(nodes), coefficient(nodes);
    return fastest([&] {
        pelnar::OuterFlowMemo memo;
        for (std::size_t first = 0; first < nodes; first += pelnar::outerFlowGroup) {
            if (!pelnar::outerFlowGroupAhead(terms, &velocity[first], memo, &term[first], &reynolds[first])) std::exit(1);
        }
        const double inner = pipe.innerResistance;
        const double twoPi = static_cast<double>(pipe.pi) * 2.0;
        for (std::size_t i = 0; i < nodes; ++i) {
            double resistance = term[i] + inner;
            for (const pelnar::LayerGeometry& layer : pipe.wall) resistance = resistance + layer.resistance;
            coefficient[i] = 1.0 / (resistance / twoPi);
        }
        sink = coefficient[nodes / 2];
    });
}

// The march: each node's temperature waits for the one before it.
double march(std::size_t nodes) {
    const std::vector<double> ambient(nodes, 12.0);
    const std::vector<double> resistance(nodes, 0.05);
    std::vector<double> t(nodes, 60.0);
    const pelnar::MarchInputs in{0.01, 99.8, 4180.0, ambient, resistance};
    return fastest([&] {
        pelnar::marchTemperature(in, 60.0F, t);
        sink = t[nodes - 1];
    });
}

// The four node arrays a run holds at once, each page touched once, and
// given back.
double freshPages(std::size_t nodes) {
    return fastest([&] {
        pelnar::NodeArray arrays[4];
        pelnar::createNodeArrays(nodes, {&arrays[0], &arrays[1], &arrays[2], &arrays[3]});
        for (pelnar::NodeArray& array : arrays) {
            for (std::size_t i = 0; i < nodes; i += 512) array[i] = 1.0;
        }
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
    // Each part on one thread: the split loops keep to this one.
    setenv("PELNAR_THREADS", "1", 1);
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
