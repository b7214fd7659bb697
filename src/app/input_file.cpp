/*
 * Reads the legacy input file one record at a time through a RecordReader, each record framed by
 * beginStep and endStep. After each record it tells an optional InputObserver what it was, with
 * the line, unread text and items the reader gives for that step. Tables take two passes.
 * countTableRows reads records by tag alone until a zero tag after at least one row, adding every
 * record to recordCount_. readLayers or readAmbientRows then reopens the file and uses that count
 * to skip to the rows and read their fields. recordCount_ is kept only by the first pass, so it
 * must count every record read before a table.
 */
#include "app/input_file.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "io/number_text.h"
#include "runtime/catalogue.h"
#include "runtime/stop.h"

namespace pelnar {

namespace {

// The fields the conveyed fluid and the surrounding medium share, in order.
void readFluidProperties(RecordReader& reader, Fluid& fluid) {
    reader.readText10(fluid.name);
    reader.readReal32(fluid.density);
    reader.readReal64(fluid.viscosity);
    reader.readReal64(fluid.conductivity);
    reader.readReal32(fluid.specificHeat);
}

// Each value is shown in its shortest text, and the name is trimmed.
void addFluidFields(InputRecord& record, const Fluid& fluid) {
    record.fields = {{"name", trimmedText(fluid.name)},
                     {"density", shortestText(fluid.density)},
                     {"viscosity", shortestText(fluid.viscosity)},
                     {"conductivity", shortestText(fluid.conductivity)},
                     {"specific heat", shortestText(fluid.specificHeat)}};
}

// The records as the account is told of them, one kind each.
using Fields = std::vector<std::pair<std::string_view, std::string>>;

InputRecord fieldsRecord(std::string what, Fields fields) {
    InputRecord record;
    record.what = std::move(what);
    record.fields = std::move(fields);
    return record;
}

// A record of one value, shown after an equals sign.
InputRecord valueRecord(std::string_view what, std::string value) {
    return fieldsRecord(std::string(what), {{"", std::move(value)}});
}

// A heading record: nothing after its tag is read.
InputRecord headingRecord(std::string_view what) {
    InputRecord record = fieldsRecord(std::string(what), {});
    record.heading = true;
    return record;
}

// A record read by its tag alone in a counting pass; a row of `rowOf` if any.
InputRecord countedRecord(std::string what, std::optional<InputTable> rowOf) {
    InputRecord record = fieldsRecord(std::move(what), {});
    record.tagOnly = true;
    record.rowOf = rowOf;
    return record;
}

// A row of a table, read with its fields.
InputRecord rowRecord(std::string what, Fields fields, InputTable table) {
    InputRecord record = fieldsRecord(std::move(what), std::move(fields));
    record.rowOf = table;
    return record;
}

}  // namespace

std::string_view tableName(InputTable table) {
    switch (table) {
    case InputTable::Layers: return "layer table";
    case InputTable::AmbientTemperature: return "ambient temperature table";
    case InputTable::AmbientVelocity: return "ambient velocity table";
    }
    return "table";
}

std::string_view rowName(InputTable table) {
    switch (table) {
    case InputTable::Layers: return "layer";
    case InputTable::AmbientTemperature: return "ambient temperature row";
    case InputTable::AmbientVelocity: return "ambient velocity row";
    }
    return "row";
}

std::vector<std::string> inputLines(std::string_view text, std::int64_t lastLine, std::size_t limit) {
    std::vector<std::string> lines;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Stops after lastLine lines or at the end of the text, so a final newline adds no empty line.
    // Each line loses a trailing carriage return and is cut to limit characters. For example,
    // "a\r\nb\n" with lastLine 5 gives "a" and "b".
    while (!text.empty() && static_cast<std::int64_t>(lines.size()) < lastLine) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line.substr(0, limit));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::string inputLine(std::string_view text, std::int64_t line, std::size_t limit) {
    std::vector<std::string> lines = inputLines(text, line, limit);
    // An input with fewer lines than asked for gives an empty string.
    return static_cast<std::int64_t>(lines.size()) == line ? std::move(lines.back()) : std::string();
}

InputFile::InputFile(RecordReader& reader, InputObserver* observer, InputSource source)
    : reader_(reader), observer_(observer), source_(std::move(source)) {
    // The reader is told where to keep the text before the file is opened.
    reader_.keepTextIn(source_.keptText);
    open();
}

void InputFile::open() {
    // Text held in the source is read from memory; otherwise the file is opened in the source's
    // folder.
    if (source_.text) {
        reader_.openText(inputFileName, *source_.text);
    } else {
        reader_.openInput(inputFileName, source_.folder);
    }
}

void InputFile::reopen() {
    // Closing first makes reading start again at the first record, which the table passes rely on.
    reader_.closeInput();
    open();
}

void InputFile::tell(InputRecord record) const {
    if (observer_ == nullptr) return;
    // The place is that of the reader's last step, so tell must follow the endStep of the record
    // it describes.
    record.line = reader_.lastStep().line;
    record.unread = reader_.lastStep().unread;
    record.items = reader_.lastStep().items;
    observer_->recordRead(record);
}

// A record read by its tag alone: the rest of its line is never looked at.
void InputFile::readTagRecord() {
    // Counts nothing and tells nothing; callers do both where the record belongs to the first
    // pass.
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    reader_.endStep();
}

void InputFile::readRealRecord(double& field, std::string_view what) {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    reader_.readReal64(field);
    reader_.endStep();
    // Every record read outside a table's re-reading adds one here; rereadTable uses this count to
    // find the rows.
    ++recordCount_;
    tell(valueRecord(what, shortestText(field)));
}

void InputFile::readDegreeRecord(std::int32_t& degree, std::string_view what) {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    reader_.readInt32(degree);
    reader_.endStep();
    ++recordCount_;
    tell(valueRecord(what, std::to_string(degree)));
}

void InputFile::readHeadingRecord(std::string_view what) {
    readTagRecord();
    ++recordCount_;
    tell(headingRecord(what));
}

void InputFile::readPipeRecords(Pipe& pipe) {
    readRealRecord(pipe.innerDiameter, "bore");
    readRealRecord(pipe.roughness, "roughness of the bore");
    readRealRecord(pipe.pipeLength, "pipe length");
    readRealRecord(pipe.layoutAngle, "angle to the tables' axis in degrees");
    readRealRecord(pipe.elementLength, "element length");
}

void InputFile::readDegreeRecords(Pipe& pipe) {
    readDegreeRecord(pipe.temperatureDegree, "degree of the ambient temperature fit");
    readDegreeRecord(pipe.velocityDegree, "degree of the ambient velocity fit");
    readHeadingRecord("heading of the layer table");
}

void InputFile::readFluidRecord(ConveyedFluid& fluid) {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    readFluidProperties(reader_, fluid);
    reader_.readReal32(fluid.flowRate);
    reader_.endStep();
    ++recordCount_;
    InputRecord record = fieldsRecord("conveyed fluid", {});
    addFluidFields(record, fluid);
    record.fields.emplace_back("flow rate", shortestText(fluid.flowRate));
    tell(record);
}

// Four records in file order, each counted: the medium, a heading, the inlet temperature and the
// heading in front of the ambient tables.
void InputFile::readMediumAndInletRecords(Fluid& medium, float& inletTemperature) {
    reader_.beginStep();
    reader_.readInt32(recordTag_);
    readFluidProperties(reader_, medium);
    reader_.endStep();
    ++recordCount_;
    InputRecord record = fieldsRecord("surrounding medium", {});
    addFluidFields(record, medium);
    tell(record);

    readHeadingRecord("heading of the inlet temperature");

    reader_.beginStep();
    reader_.readInt32(recordTag_);
    reader_.readReal32(inletTemperature);
    reader_.endStep();
    ++recordCount_;
    tell(valueRecord("inlet temperature", shortestText(inletTemperature)));

    readHeadingRecord("heading of the ambient tables");
}

std::int32_t InputFile::countTableRows(InputTable table) {
    std::int32_t rows = 0;
    for (;;) {
        readTagRecord();
        // The record count is a 32-bit quantity; a file with more records than
        // it can count is refused rather than counted wrongly.
        if (recordCount_ == std::numeric_limits<std::int32_t>::max()) stopWith(stops::tooManyRecords);
        // A zero tag ends the table only once a row has been seen. A zero tag before the first row
        // counts as a record but not a row: tags 0, 3, 5, 0 give two rows and four records.
        if (recordTag_ != 0) ++rows;
        ++recordCount_;
        const bool ends = recordTag_ == 0 && rows != 0;
        if (observer_ != nullptr) {
            // The observer hears a numbered row, the table's end, or the zero tag before the first
            // row; only rows are marked with their table.
            std::string what = recordTag_ != 0 ? std::string(rowName(table)) + " " + std::to_string(rows)
                               : ends          ? "end of the " + std::string(tableName(table))
                                               : "tag 0 before the " + std::string(tableName(table)) + "'s first row";
            tell(countedRecord(std::move(what), recordTag_ != 0 ? std::optional(table) : std::nullopt));
        }
        if (ends) return rows;
    }
}

// The records in front of a table's rows in a re-reading pass, then each row
// by `readRow(j)`, j = 0..rowCount - 1 in file order.
template <class ReadRow>
void InputFile::rereadTable(std::int32_t rowCount, ReadRow readRow) {
    // recordCount_ now includes the table's end record, so the rows are records firstRow to
    // recordCount_ - 1, counting from one. For example, ten records before the table plus three
    // rows and the end give recordCount_ 14 and firstRow 11. Records 1 to 10, earlier tables
    // included since the file was reopened, are skipped by tag; 11 to 13 are read as rows.
    const std::int32_t firstRow = recordCount_ - rowCount;
    for (std::int32_t i = 1; i < firstRow; ++i) readTagRecord();
    for (std::int32_t i = firstRow; i <= recordCount_ - 1; ++i) {
        reader_.beginStep();
        reader_.readInt32(recordTag_);
        // The row's fields are read in the same step as its tag. The observer is told after
        // endStep, so the place it gets is the row's.
        readRow(static_cast<std::size_t>(i - firstRow));
        reader_.endStep();
        if (observer_ != nullptr) readRow.tell(static_cast<std::size_t>(i - firstRow));
    }
}

void InputFile::rereadLayerTable(std::span<Layer> layers) {
    // A named local struct rather than a lambda, because rereadTable calls both its call operator
    // and its tell.
    struct {
        InputFile& input;
        std::span<Layer> layers;
        void operator()(std::size_t j) const {
            input.reader_.readText10(layers[j].name);
            input.reader_.readReal64(layers[j].conductivity);
            input.reader_.readReal64(layers[j].thickness);
        }
        void tell(std::size_t j) const {
            input.tell(rowRecord("layer " + std::to_string(j + 1),
                                 {{"name", trimmedText(layers[j].name)},
                                  {"conductivity", shortestText(layers[j].conductivity)},
                                  {"thickness", shortestText(layers[j].thickness)}},
                                 InputTable::Layers));
        }
    } readRow{*this, layers};
    rereadTable(static_cast<std::int32_t>(layers.size()), readRow);
}

void InputFile::rereadAmbientTable(InputTable table, std::span<double> positions, std::span<double> values) {
    struct {
        InputFile& input;
        InputTable table;
        std::span<double> positions;
        std::span<double> values;
        void operator()(std::size_t j) const {
            input.reader_.readReal64(positions[j]);
            input.reader_.readReal64(values[j]);
        }
        void tell(std::size_t j) const {
            const std::string_view value = table == InputTable::AmbientTemperature ? "temperature" : "velocity";
            input.tell(rowRecord(std::string(rowName(table)) + " " + std::to_string(j + 1),
                                 {{"position", shortestText(positions[j])}, {value, shortestText(values[j])}}, table));
        }
    } readRow{*this, table, positions, values};
    rereadTable(static_cast<std::int32_t>(positions.size()), readRow);
}

void InputFile::rereadEndRecord() { readTagRecord(); }

// Each table is read again from the reopened file; the layer table's and the
// ambient temperature table's end records once more when they are done
// with, the velocity table's never.
void InputFile::readLayers(std::span<Layer> layers) {
    reopen();
    rereadLayerTable(layers);
}

void InputFile::readAmbientRows(InputTable table, std::span<double> positions, std::span<double> values) {
    reopen();
    rereadAmbientTable(table, positions, values);
}

void InputFile::tableDone(InputTable table) {
    // For the other two tables, reading the end record again leaves the reader just past it, where
    // the records that follow begin.
    if (table != InputTable::AmbientVelocity) rereadEndRecord();
}

}  // namespace pelnar
