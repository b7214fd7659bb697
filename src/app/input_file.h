#pragma once

#include <cstdint>

#include "io/record_reader.h"
#include "io/record_writer.h"
#include "model/run_state.h"

namespace pelnar {

inline constexpr const char* inputFileName = "pelnarin.txt";

// The reading steps of the input file, in the order the run performs them.
// Every record is one read step: its tag into recordTag, then its fields.

// Opens the input file at its first record; a missing file is created empty.
void openInputFile(RecordReader& reader, RunState& state);
// Closes the input file and opens it again at its first record.
void reopenInputFile(RecordReader& reader);

// Records 1 to 5: bore, roughness, pipe length, layout angle, element length.
void readPipeRecords(RecordReader& reader, RunState& state);
// Records 6 to 8: the two polynomial degrees and the layer heading record.
void readDegreeRecords(RecordReader& reader, RunState& state);
void readFluidRecord(RecordReader& reader, RunState& state);
// The medium record, the inlet heading, the inlet temperature and the
// ambient heading record.
void readMediumAndInletRecords(RecordReader& reader, RunState& state);

// Counting pass of a table: reads records by their tag alone until a record
// with tag 0 follows at least one row; returns the number of rows. Records
// with tag 0 before the first row are passed over.
std::int32_t countTableRows(RecordReader& reader, RecordWriter& writer, RunState& state);
// Re-reading passes, from the first record of the reopened file up to the
// table's end record: the records before the rows by their tag alone, then
// the rows with their fields.
void rereadLayerTable(RecordReader& reader, RunState& state);
void rereadAmbientTable(RecordReader& reader, RunState& state, std::int32_t rowCount);
// The table's end record once more, by its tag alone; recordCount is unchanged.
void rereadEndRecord(RecordReader& reader, RunState& state);

}  // namespace pelnar
