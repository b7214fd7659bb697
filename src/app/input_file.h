#pragma once

#include <cstdint>
#include <span>

#include "io/record_reader.h"
#include "model/run_state.h"

namespace pelnar {

inline constexpr const char* inputFileName = "pelnarin.txt";

// The input file as the run reads it: one record per read step, its tag
// first, and the count of the records the first pass has consumed. Tables
// are counted on that pass and read again from the reopened file.
class InputFile {
public:
    // Opens the input file at its first record; a missing file is created empty.
    explicit InputFile(RecordReader& reader);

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
    std::int32_t countTableRows();
    // Re-reading passes, from the first record of the reopened file up to
    // the table's end record: the records before the rows by their tag
    // alone, then the rows with their fields.
    void rereadLayerTable(std::span<Layer> layers);
    void rereadAmbientTable(std::span<double> positions, std::span<double> values);
    // The table's end record once more, by its tag alone; the record count
    // is unchanged.
    void rereadEndRecord();

    std::int32_t recordCount() const { return recordCount_; }
    std::int32_t recordTag() const { return recordTag_; }

private:
    void readTagRecord();
    void readRealRecord(double& field);
    void readDegreeRecord(std::int32_t& degree);
    void readHeadingRecord();
    template <class ReadRow>
    void rereadTable(std::int32_t rowCount, ReadRow readRow);

    RecordReader& reader_;
    std::int32_t recordCount_ = 0;
    std::int32_t recordTag_ = 0;
};

}  // namespace pelnar
