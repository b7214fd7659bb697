#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/case_reader.h"
#include "io/record_reader.h"
#include "model/run_state.h"

namespace pelnar {

inline constexpr const char* inputFileName = "pelnarin.txt";

// Where a run reads its input: pelnarin.txt of a folder (the working
// directory when empty, as the run without arguments has it), and, for a run
// that shows its input, where to keep the text it reads, as it reads it.
struct InputSource {
    std::string folder;
    std::string* keptText = nullptr;
    // The input's text, read in place of the folder's file: a case of a
    // study, made in memory. Reports still name pelnarin.txt.
    std::optional<std::string_view> text = std::nullopt;
};

// Lines of the input's text, as text to show: without their line ends, and
// without a byte-order mark at the start. Lines 1 to lastLine, each up to
// `limit` bytes, as far as the text goes:
std::vector<std::string> inputLines(std::string_view text, std::int64_t lastLine, std::size_t limit = SIZE_MAX);
// Line `line`, up to `limit` bytes; empty where the text ends before it.
std::string inputLine(std::string_view text, std::int64_t line, std::size_t limit);

// One record as the run read it, for an account of the input: where it
// stands, what it is, its values as read (in the precision they are stored
// in), and what was passed over unread after them.
struct InputRecord {
    std::int64_t line = 0;
    std::string what;
    std::vector<std::pair<std::string_view, std::string>> fields;  // after the tag
    std::string unread;
    bool heading = false;  // a heading record: nothing after its tag is read
    bool tagOnly = false;  // read by its tag alone, in a counting or stepping pass
    std::optional<InputTable> rowOf = std::nullopt;  // the table it is a row of
    // The text each item was read from and where it stands, the tag first
    // (RecordReader's StepPlace), for a reader that must keep the digits as
    // written or change one value in the text.
    std::vector<std::optional<RecordReader::ItemText>> items;
};

// Takes every record the run reads, in the order it reads them.
class InputObserver {
public:
    virtual void recordRead(const InputRecord& record) = 0;

protected:
    ~InputObserver() = default;
};

// The input file as the run reads it: one record per read step, its tag
// first, and the count of the records the first pass has consumed. Tables
// are counted on that pass and read again from the reopened file.
class InputFile final : public CaseReader {
public:
    // Opens the input file at its first record; a missing file is created empty.
    explicit InputFile(RecordReader& reader, InputObserver* observer = nullptr, InputSource source = {});

    // Closes the input file and opens it again at its first record.
    void reopen();

    // Records 1 to 5: bore, roughness, pipe length, layout angle, element length.
    void readPipeRecords(Pipe& pipe);
    // Records 6 to 8: the two polynomial degrees and the layer heading record.
    void readDegreeRecords(Pipe& pipe);
    void readFluidRecord(ConveyedFluid& fluid);
    // The medium record, the inlet heading, the inlet temperature and the
    // ambient heading record.
    void readMediumAndInletRecords(Fluid& medium, float& inletTemperature);

    // Counting pass of a table: reads records by their tag alone until a
    // record with tag 0 follows at least one row; returns the number of rows.
    // Records with tag 0 before the first row are passed over.
    std::int32_t countTableRows(InputTable table);
    // Re-reading passes, from the first record of the reopened file up to
    // the table's end record: the records before the rows by their tag
    // alone, then the rows with their fields.
    void rereadLayerTable(std::span<Layer> layers);
    void rereadAmbientTable(InputTable table, std::span<double> positions, std::span<double> values);
    // The table's end record once more, by its tag alone; the record count
    // is unchanged.
    void rereadEndRecord();

    // The steps of a run, as a case reader: the table protocol of the file
    // behind each.
    void readPipe(Pipe& pipe) override { readPipeRecords(pipe); }
    void readDegrees(Pipe& pipe) override { readDegreeRecords(pipe); }
    std::int32_t countRows(InputTable table) override { return countTableRows(table); }
    void readLayers(std::span<Layer> layers) override;
    void readAmbientRows(InputTable table, std::span<double> positions, std::span<double> values) override;
    void tableDone(InputTable table) override;
    void readFluid(ConveyedFluid& fluid) override { readFluidRecord(fluid); }
    void readMediumAndInlet(Fluid& medium, float& inletTemperature) override {
        readMediumAndInletRecords(medium, inletTemperature);
    }

    std::int32_t recordCount() const { return recordCount_; }
    std::int32_t recordTag() const { return recordTag_; }

private:
    void open();
    void readTagRecord();
    void readRealRecord(double& field, std::string_view what);
    void readDegreeRecord(std::int32_t& degree, std::string_view what);
    void readHeadingRecord(std::string_view what);
    template <class ReadRow>
    void rereadTable(std::int32_t rowCount, ReadRow readRow);
    void tell(InputRecord record) const;

    RecordReader& reader_;
    InputObserver* observer_;
    InputSource source_;
    std::int32_t recordCount_ = 0;
    std::int32_t recordTag_ = 0;
};

}  // namespace pelnar
