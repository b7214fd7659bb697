// Reading the input file in-process: the record count at every step of the
// worked example, and how the table protocol treats unusual tables.
#include "app/input_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/console_capture.h"
#include "support/process.h"
#include "support/worked_example.h"

namespace pelnar {
namespace {

using testing::MemoryFile;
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
    MemoryFile console;
    RecordWriter writer{console.fd()};
};

// Records 1 to 8, then the layer table counted and read again.
void readThroughLayerTable(Reading& r) {
    openInputFile(r.reader, r.state);
    readPipeRecords(r.reader, r.state);
    readDegreeRecords(r.reader, r.state);
    r.state.layerCount = countTableRows(r.reader, r.writer, r.state);
    createLayerArrays(r.state);
    reopenInputFile(r.reader);
    rereadLayerTable(r.reader, r.state);
}

TEST(InputFile, WorkedExampleRecordByRecord) {
    InputDirectory dir(workedExample);
    Reading r;
    RunState& s = r.state;
    openInputFile(r.reader, s);
    readPipeRecords(r.reader, s);
    EXPECT_EQ(s.innerDiameter, 0.1);
    EXPECT_EQ(s.roughness, 4.5e-5);
    EXPECT_EQ(s.pipeLength, 1000.0);
    EXPECT_EQ(s.layoutAngle, 0.0);
    EXPECT_EQ(s.elementLength, 10.0);
    readDegreeRecords(r.reader, s);
    EXPECT_EQ(s.recordCount, 8);

    s.layerCount = countTableRows(r.reader, r.writer, s);
    EXPECT_EQ(s.layerCount, 2);
    EXPECT_EQ(s.recordCount, 11);
    createLayerArrays(s);
    reopenInputFile(r.reader);
    rereadLayerTable(r.reader, s);
    EXPECT_EQ(text(s.layerName(1)), "Steel     ");
    EXPECT_EQ(s.layerConductivity(1), 45.0);
    EXPECT_EQ(s.layerThickness(1), 0.006);
    EXPECT_EQ(text(s.layerName(2)), "Coating   ");
    EXPECT_EQ(s.layerConductivity(2), 0.25);
    EXPECT_EQ(s.layerThickness(2), 0.02);
    rereadEndRecord(r.reader, s);
    EXPECT_EQ(s.recordTag, 0);
    EXPECT_EQ(s.recordCount, 11);

    readFluidRecord(r.reader, s);
    EXPECT_EQ(text(s.innerFluidName), "Water     ");
    EXPECT_EQ(s.innerDensity, 998.0F);
    EXPECT_EQ(s.innerViscosity, 0.001);
    EXPECT_EQ(s.innerConductivity, 0.6);
    EXPECT_EQ(s.innerSpecificHeat, 4180.0F);
    EXPECT_EQ(static_cast<double>(s.flowRate), 0.009999999776482582);
    readMediumAndInletRecords(r.reader, s);
    EXPECT_EQ(text(s.outerFluidName), "Seawater  ");
    EXPECT_EQ(s.outerDensity, 1025.0F);
    EXPECT_EQ(s.outerViscosity, 0.00108);
    EXPECT_EQ(s.outerConductivity, 0.6);
    EXPECT_EQ(s.outerSpecificHeat, 3990.0F);
    EXPECT_EQ(s.inletTemperature, 60.0F);
    EXPECT_EQ(s.recordCount, 16);

    s.temperaturePointCount = countTableRows(r.reader, r.writer, s);
    EXPECT_EQ(s.temperaturePointCount, 3);
    EXPECT_EQ(s.recordCount, 20);
    createTableArrays(s, 3);
    reopenInputFile(r.reader);
    rereadAmbientTable(r.reader, s, 3);
    EXPECT_EQ(s.tableRow, 3);
    for (std::int32_t j = 1; j <= 3; ++j) {
        EXPECT_EQ(s.tablePositions(j), 500.0 * (j - 1));
        EXPECT_EQ(s.tableValues(j), 10.0);
    }
    rereadEndRecord(r.reader, s);
    EXPECT_EQ(s.recordTag, 0);
    EXPECT_EQ(s.recordCount, 20);
    releaseTableArrays(s);

    s.velocityPointCount = countTableRows(r.reader, r.writer, s);
    EXPECT_EQ(s.velocityPointCount, 2);
    EXPECT_EQ(s.recordCount, 23);
    createTableArrays(s, 2);
    reopenInputFile(r.reader);
    rereadAmbientTable(r.reader, s, 2);
    EXPECT_EQ(s.tablePositions(1), 0.0);
    EXPECT_EQ(s.tableValues(1), 0.5);
    EXPECT_EQ(s.tablePositions(2), 1000.0);
    EXPECT_EQ(s.tableValues(2), 0.5);
    EXPECT_EQ(r.console.text(), "");
}

struct LayerTableCase {
    const char* what;
    std::string input;
    std::int32_t layerCount;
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
        EXPECT_EQ(r.state.layerCount, c.layerCount) << c.what;
        EXPECT_EQ(r.state.recordCount, c.recordCount) << c.what;
        EXPECT_EQ(text(r.state.layerName(1)), c.firstLayer) << c.what;
        // The re-reading pass ends at the end record: the next read takes it.
        rereadEndRecord(r.reader, r.state);
        EXPECT_EQ(r.state.recordTag, 0) << c.what;
    }
}

TEST(InputFile, ALoneZeroTakesTheFollowingRecordsAsRows) {
    // Without its two rows the layer table is only its end record: the fluid
    // record onward become its rows, up to the next record with tag 0.
    InputDirectory dir(testing::workedExampleWithout({9, 10}));
    Reading r;
    openInputFile(r.reader, r.state);
    readPipeRecords(r.reader, r.state);
    readDegreeRecords(r.reader, r.state);
    EXPECT_EQ(countTableRows(r.reader, r.writer, r.state), 8);
    EXPECT_EQ(r.state.recordCount, 18);
    EXPECT_EQ(r.state.recordTag, 0);
}

}  // namespace
}  // namespace pelnar
