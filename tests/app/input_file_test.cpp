// Reading the input file in-process: the record count at every step of the
// worked example, how the table protocol treats unusual tables, and the
// input's lines as they are shown.
#include "app/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::workedExample;
using testing::workedExampleWith;

std::string text(const Text10& t) { return {t.begin(), t.end()}; }

// A fresh working directory holding one input file, entered for the test.
class InputDirectory {
public:
    explicit InputDirectory(const std::string& input) : previous_(std::filesystem::current_path()) {
        dir_.write(inputFileName, input);
        std::filesystem::current_path(dir_.path());
    }
    ~InputDirectory() { std::filesystem::current_path(previous_); }

private:
    testing::TempDir dir_;
    std::filesystem::path previous_;
};

struct Reading {
    RunState state;
    RecordReader reader;
    InputFile input{reader};
};

// Records 1 to 8, then the layer table counted and read again.
void readThroughLayerTable(Reading& r) {
    r.input.readPipeRecords(r.state.pipe);
    r.input.readDegreeRecords(r.state.pipe);
    r.state.layers.resize(static_cast<std::size_t>(r.input.countTableRows(InputTable::Layers)));
    r.input.reopen();
    r.input.rereadLayerTable(r.state.layers);
}

TEST(InputFile, WorkedExampleRecordByRecord) {
    InputDirectory dir(workedExample);
    Reading r;
    RunState& s = r.state;
    InputFile& input = r.input;
    input.readPipeRecords(s.pipe);
    EXPECT_EQ(s.pipe.innerDiameter, 0.1);
    EXPECT_EQ(s.pipe.roughness, 4.5e-5);
    EXPECT_EQ(s.pipe.pipeLength, 1000.0);
    EXPECT_EQ(s.pipe.layoutAngle, 0.0);
    EXPECT_EQ(s.pipe.elementLength, 10.0);
    input.readDegreeRecords(s.pipe);
    EXPECT_EQ(input.recordCount(), 8);

    s.layers.resize(static_cast<std::size_t>(input.countTableRows(InputTable::Layers)));
    EXPECT_EQ(s.layers.size(), 2U);
    EXPECT_EQ(input.recordCount(), 11);
    input.reopen();
    input.rereadLayerTable(s.layers);
    EXPECT_EQ(text(s.layers[0].name), "Steel     ");
    EXPECT_EQ(s.layers[0].conductivity, 45.0);
    EXPECT_EQ(s.layers[0].thickness, 0.006);
    EXPECT_EQ(text(s.layers[1].name), "Coating   ");
    EXPECT_EQ(s.layers[1].conductivity, 0.25);
    EXPECT_EQ(s.layers[1].thickness, 0.02);
    input.rereadEndRecord();
    EXPECT_EQ(input.recordTag(), 0);
    EXPECT_EQ(input.recordCount(), 11);

    input.readFluidRecord(s.fluid);
    EXPECT_EQ(text(s.fluid.name), "Water     ");
    EXPECT_EQ(s.fluid.density, 998.0F);
    EXPECT_EQ(s.fluid.viscosity, 0.001);
    EXPECT_EQ(s.fluid.conductivity, 0.6);
    EXPECT_EQ(s.fluid.specificHeat, 4180.0F);
    EXPECT_EQ(static_cast<double>(s.fluid.flowRate), 0.009999999776482582);
    input.readMediumAndInletRecords(s.medium, s.inletTemperature);
    EXPECT_EQ(text(s.medium.name), "Seawater  ");
    EXPECT_EQ(s.medium.density, 1025.0F);
    EXPECT_EQ(s.medium.viscosity, 0.00108);
    EXPECT_EQ(s.medium.conductivity, 0.6);
    EXPECT_EQ(s.medium.specificHeat, 3990.0F);
    EXPECT_EQ(s.inletTemperature, 60.0F);
    EXPECT_EQ(input.recordCount(), 16);

    EXPECT_EQ(input.countTableRows(InputTable::AmbientTemperature), 3);
    EXPECT_EQ(input.recordCount(), 20);
    std::vector<double> positions(3);
    std::vector<double> values(3);
    input.reopen();
    input.rereadAmbientTable(InputTable::AmbientTemperature, positions, values);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(positions[j], 500.0 * static_cast<double>(j));
        EXPECT_EQ(values[j], 10.0);
    }
    input.rereadEndRecord();
    EXPECT_EQ(input.recordTag(), 0);
    EXPECT_EQ(input.recordCount(), 20);

    EXPECT_EQ(input.countTableRows(InputTable::AmbientVelocity), 2);
    EXPECT_EQ(input.recordCount(), 23);
    positions.resize(2);
    values.resize(2);
    input.reopen();
    input.rereadAmbientTable(InputTable::AmbientVelocity, positions, values);
    EXPECT_EQ(positions, (std::vector<double>{0.0, 1000.0}));
    EXPECT_EQ(values, (std::vector<double>{0.5, 0.5}));
}

struct LayerTableCase {
    const char* what;
    std::string input;
    std::size_t layerCount;
    std::int32_t recordCount;  // after the counting pass
    const char* firstLayer;
};

TEST(InputFile, TableProtocolEdges) {
    const LayerTableCase cases[] = {
        {"tag-0 records before the first row are passed over",
         workedExampleWith(9, "0\n0 'Layers follow'\n9 'Steel' 45.0 0.006"), 2, 13, "Steel     "},
        {"a missing heading line loses the first layer", testing::workedExampleWithout({8}), 1, 10,
         "Coating   "},
        {"negative tags are rows", workedExampleWith(9, "-9 'Steel' 45.0 0.006"), 2, 11, "Steel     "},
        {"tag 0 ends the table even with text after it", workedExampleWith(11, "0 'fluid next'"), 2, 11,
         "Steel     "},
    };
    for (const auto& c : cases) {
        InputDirectory dir(c.input);
        Reading r;
        readThroughLayerTable(r);
        EXPECT_EQ(r.state.layers.size(), c.layerCount) << c.what;
        EXPECT_EQ(r.input.recordCount(), c.recordCount) << c.what;
        EXPECT_EQ(text(r.state.layers[0].name), c.firstLayer) << c.what;
        // The re-reading pass ends at the end record: the next read takes it.
        r.input.rereadEndRecord();
        EXPECT_EQ(r.input.recordTag(), 0) << c.what;
    }
}

TEST(InputFile, ALoneZeroTakesTheFollowingRecordsAsRows) {
    // Without its two rows the layer table is only its end record: the fluid
    // record onward become its rows, up to the next record with tag 0.
    InputDirectory dir(testing::workedExampleWithout({9, 10}));
    Reading r;
    r.input.readPipeRecords(r.state.pipe);
    r.input.readDegreeRecords(r.state.pipe);
    EXPECT_EQ(r.input.countTableRows(InputTable::Layers), 8);
    EXPECT_EQ(r.input.recordCount(), 18);
    EXPECT_EQ(r.input.recordTag(), 0);
}

}  // namespace
}  // namespace pelnar

namespace pelnar {
namespace {

// Lines for display come without line ends and byte-order mark, cut to
// their limit, as far as the text goes.
TEST(InputLines, AsShown) {
    const std::string text = "\xEF\xBB\xBF" "1 0.1\r\n2 4.5E-5\n3 a long third line\n4 cut sh";
    EXPECT_EQ(inputLines(text, 2), (std::vector<std::string>{"1 0.1", "2 4.5E-5"}));
    EXPECT_EQ(inputLine(text, 3, 6), "3 a lo");
    EXPECT_EQ(inputLine(text, 4, 70), "4 cut sh");
    EXPECT_EQ(inputLine(text, 9, 6), "");
}

// The text a run shows of its input is what its reader read, each byte
// once however often the file is opened again, and nothing beyond: a run
// that reads the first records of a long file keeps its first block.
TEST(InputLines, TheReaderKeepsWhatItRead) {
    std::string input = workedExample;
    while (input.size() < 5000) input += "0 a line after the input that no run reads\n";
    testing::TempDir dir;
    dir.write(inputFileName, input);
    std::string kept;
    RunState state;
    RecordReader reader;
    InputFile file(reader, nullptr, {dir.path().string(), &kept});
    file.readPipeRecords(state.pipe);
    EXPECT_EQ(kept, input.substr(0, 1024));
    EXPECT_EQ(state.pipe.innerDiameter, 0.1);
    file.readDegreeRecords(state.pipe);
    state.layers.resize(static_cast<std::size_t>(file.countTableRows(InputTable::Layers)));
    file.reopen();
    file.rereadLayerTable(state.layers);
    EXPECT_EQ(kept, input.substr(0, 1024));
    EXPECT_EQ(state.layers[1].thickness, 0.02);
}

}  // namespace
}  // namespace pelnar
