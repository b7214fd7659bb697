/*
 * Converts a case between the legacy record file and the TOML case file, in both directions.
 * readLegacyCase drives an InputFile through the same read calls a run makes, while a
 * RecordsByMeaning observer gathers each record by its meaning; each number is paired with the
 * value the run stores, the text it was written with, its line and, where it has a text of its
 * own, its byte span. caseFileText writes that CaseData as TOML, respelling digits through
 * tomlNumberOf. legacyInputText writes a CaseData back as numbered records. Precision, quantity
 * and unit of each key come from the key table through caseKeyAt.
 */
#include "cli/case_convert.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "cli/case_keys.h"
#include "io/number_text.h"
#include "io/record_reader.h"
#include "runtime/run_end.h"

namespace pelnar {

namespace {

// ---- The legacy file, as the run reads it ------------------------------------

// Keeps the last record read with its values, by what it is.
struct RecordsByMeaning final : InputObserver {
    // Keyed by the record's `what`; a later record with the same meaning replaces the earlier one,
    // so the map holds the last reading of each.
    std::map<std::string, InputRecord> records;
    void recordRead(const InputRecord& record) override {
        // Tag-only records carry no values, so they are skipped and never replace a record that
        // has them.
        if (!record.tagOnly) records[record.what] = record;
    }
    // Returns a pointer into the map, so it stays valid only while `records` is not modified; a
    // meaning never read gives null, which every helper below accepts.
    const InputRecord* find(const std::string& what) const {
        const auto found = records.find(what);
        return found == records.end() ? nullptr : &found->second;
    }
};

// The text an item was read from; none where the item kept its value.
std::optional<std::string> itemText(const InputRecord* record, std::size_t item) {
    // An absent record or an index past its items both count as "no text", so the caller falls
    // back to the stored value.
    if (record == nullptr || item >= record->items.size()) return std::nullopt;
    const auto& text = record->items[item];
    return text ? std::optional<std::string>(text->text) : std::nullopt;
}

// Where an item stands in the text, where it has a text of its own.
std::optional<TextSpan> spanOf(const InputRecord* record, std::size_t item) {
    if (record == nullptr || item >= record->items.size() || !record->items[item]) return std::nullopt;
    const auto& place = *record->items[item];
    // A repeated item shares the text of the item it repeats, so it has no place of its own to
    // point at.
    if (place.repeated) return std::nullopt;
    return TextSpan{place.begin, place.end};
}

// A number of the legacy file: its value as the run stores it, and its
// digits as written (the value's own shortest text where the item was left
// as it was, by a null value or a slash).
CaseNumber legacyNumber(const InputRecord* record, std::size_t item, double stored) {
    CaseNumber number;
    number.value = stored;
    const std::optional<std::string> text = itemText(record, item);
    // Where there is no text, the digits are the stored value's shortest text, so they read back
    // to exactly that value.
    number.digits = text ? *text : shortestText(stored);
    number.written = number.digits;
    number.at = {record == nullptr ? 0 : record->line, 0};
    number.span = spanOf(record, item);
    return number;
}

CaseNumber legacyNumber(const InputRecord* record, std::size_t item, float stored) {
    CaseNumber number = legacyNumber(record, item, static_cast<double>(stored));
    // Only where the item kept its value: written digits always win over any respelling.
    if (!itemText(record, item)) {
        // The shortest text of the single-precision value, where it reads
        // back to that value through the reader's own conversion.
        const std::string shortest = shortestText(stored);
        // For the float 0.1 the double's shortest text is 0.10000000149011612, while the float's
        // own is 0.1; the shorter one is kept only when the reader turns it back into the same
        // float.
        const std::optional<float> back = real32OfText(shortest);
        if (back && *back == stored) number.digits = number.written = shortest;
    }
    return number;
}

// Trailing spaces are dropped; leading and inner spaces stay.
std::string nameOf(const Text10& text) {
    std::string name(text.begin(), text.end());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Density, viscosity, conductivity and specific heat are items 2 to 5 of the fluid's record; the
// conveyed fluid's flow rate, item 6, is added by the caller.
CaseFluid legacyFluid(const InputRecord* record, const Fluid& fluid) {
    CaseFluid data;
    data.name = nameOf(fluid.name);
    data.density = legacyNumber(record, 2, fluid.density);
    data.viscosity = legacyNumber(record, 3, fluid.viscosity);
    data.conductivity = legacyNumber(record, 4, fluid.conductivity);
    data.specificHeat = legacyNumber(record, 5, fluid.specificHeat);
    return data;
}

void readLegacyTable(InputFile& file, const RecordsByMeaning& records, InputTable table, std::string_view rowName,
                     std::int32_t degree, CaseTable& data) {
    // The rows are counted first to size the two buffers, then the file is reopened before the
    // table is read again into them.
    const auto rows = static_cast<std::size_t>(file.countTableRows(table));
    std::vector<double> positions(rows);
    std::vector<double> values(rows);
    file.reopen();
    file.rereadAmbientTable(table, positions, values);
    data.degree = degree;
    // The degree's span is taken from item 1 of the degree record that belongs to this table.
    const std::string degreeRecord = table == InputTable::AmbientTemperature ? "degree of the ambient temperature fit"
                                                                             : "degree of the ambient velocity fit";
    data.degreeSpan = spanOf(records.find(degreeRecord), 1);
    for (std::size_t k = 0; k < rows; ++k) {
        // Rows are looked up by their number counted from 1, e.g. "ambient temperature row 3" for
        // k = 2.
        const InputRecord* row = records.find(std::string(rowName) + " " + std::to_string(k + 1));
        data.points.push_back({legacyNumber(row, 1, positions[k]), legacyNumber(row, 2, values[k])});
    }
}

// ---- Writing numbers ---------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// TOML's largest integer has 19 digits; a longer run of digits is written as
// a real.
constexpr std::size_t longestTomlInteger = 18;

// A number's text for a legacy file: its digits where it was written
// without a unit, the shortest text that reads back to the value otherwise.
std::string legacyDigits(const CaseNumber& number, bool single) {
    // Non-empty digits mean the number was written without a unit; empty digits mean a unit
    // converted it, and only the value is known.
    if (!number.digits.empty()) return number.digits;
    // A single-precision key tries the float's shortest text first, as legacyNumber does.
    if (single) {
        const auto value = static_cast<float>(number.value);
        const std::string shortest = shortestText(value);
        const std::optional<float> back = real32OfText(shortest);
        if (back && *back == value) return shortest;
    }
    // Either a double key, or a float shortest text that did not read back to the same float.
    return shortestText(number.value);
}

// Same digits as the legacy file would get, then respelled for TOML, e.g. "1.5D3" becomes "1.5e3".
std::string tomlDigits(const CaseNumber& number, bool single) {
    return tomlNumberOf(legacyDigits(number, single));
}

std::string tomlString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Compared as an unsigned byte, so bytes of 0x80 and above, such as UTF-8 sequences, pass
        // through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr char hex[] = "0123456789ABCDEF";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A name as a legacy record writes it: in apostrophes, an apostrophe inside
// doubled.
std::string legacyName(std::string_view name) {
    // A carriage return or line feed would split the record across lines, so the conversion stops
    // rather than write it.
    if (name.find_first_of("\r\n") != std::string_view::npos) {
        throw RunEnd{runTimeErrorStatus, "pelnar: the name \"" + std::string(name) +
                                             "\" holds a line end, which the legacy input file cannot hold\n"};
    }
    std::string out = "'";
    for (const char c : name) {
        out += c;
        // Each apostrophe is doubled, so it's is written 'it''s'.
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Dereferences the lookup without a check, so `path` must be a key of the key table.
const CaseKey& keyOf(std::string_view path) { return *caseKeyAt(path); }

bool single(std::string_view path) { return keyOf(path).singlePrecision; }

// "key = value  # unit" for a number.
std::string numberLine(std::string_view name, std::string_view path, const CaseNumber& number) {
    // Produces a line like "bore = 0.1  # <unit>", with the unit the key's quantity is kept in by
    // the model.
    const CaseKey& key = keyOf(path);
    return std::string(name) + " = " + tomlDigits(number, key.singlePrecision) + "  # " +
           std::string(modelUnitOf(*key.quantity)) + "\n";
}

}  // namespace

std::vector<std::string> extensionKeysOf(const CaseData& data) {
    std::vector<std::string> keys;
    // Checked in the key table's order, so the error report lists keys in the same order each
    // time.
    if (!data.fluid.viscosityTable.empty()) keys.emplace_back("fluid.viscosity_table");
    if (data.hasMedium && data.medium.expansionCoefficient) keys.emplace_back("medium.expansion_coefficient");
    if (data.surroundings) {
        const CaseSurroundings& surroundings = *data.surroundings;
        if (surroundings.kindGiven) keys.emplace_back("surroundings.kind");
        if (surroundings.emissivity) keys.emplace_back("surroundings.emissivity");
        if (surroundings.depth) keys.emplace_back("surroundings.depth");
        if (surroundings.soilConductivity) keys.emplace_back("surroundings.soil_conductivity");
    }
    return keys;
}

std::string tomlNumberOf(std::string_view text) {
    std::size_t i = 0;
    std::string sign;
    // At most one leading sign is taken; it is copied as written, "+" included.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++];
    std::string whole;
    std::string fraction;
    bool point = false;
    // Digits go to the whole part until a point is seen, then to the fraction; a second point just
    // keeps the fraction going.
    for (; i < text.size() && (isDigit(text[i]) || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            point = true;
        } else {
            (point ? fraction : whole) += text[i];
        }
    }
    std::string exponent;
    if (i < text.size()) {
        // Fortran's D exponent marker is accepted alongside E; whatever follows the marker, sign
        // included, is the exponent.
        if (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd') ++i;
        exponent = std::string(text.substr(i));
    }
    while (whole.size() > 1 && whole.front() == '0') whole.erase(0, 1);
    if (whole.empty()) whole = "0";
    // A whole part of 19 or more digits is written as a real, e.g. "1234567890123456789" becomes
    // "1234567890123456789.0".
    const bool real = point || !exponent.empty() || whole.size() > longestTomlInteger;
    if (!real) return sign + whole;
    // TOML needs a digit on each side of the point: "-007.5D3" gives "-7.5e3", ".5" gives "0.5",
    // "12." gives "12.0".
    if (fraction.empty()) fraction = "0";
    return sign + whole + "." + fraction + (exponent.empty() ? "" : "e" + exponent);
}

CaseData readLegacyCase(const InputSource& source) {
    RecordReader reader;
    RecordsByMeaning records;
    InputFile file(reader, &records, source);
    CaseData data;

    Pipe pipe;
    file.readPipeRecords(pipe);
    // Each number is read after the call that reads its record, so the observer has the record by
    // then.
    data.bore = legacyNumber(records.find("bore"), 1, pipe.innerDiameter);
    data.roughness = legacyNumber(records.find("roughness of the bore"), 1, pipe.roughness);
    data.length = legacyNumber(records.find("pipe length"), 1, pipe.pipeLength);
    data.angle = legacyNumber(records.find("angle to the tables' axis in degrees"), 1, pipe.layoutAngle);
    data.elementLength = legacyNumber(records.find("element length"), 1, pipe.elementLength);
    // The degrees are stored in `pipe` and reach the case through readLegacyTable.
    file.readDegreeRecords(pipe);

    // The layer table is counted to size the buffer, reopened, then read again, as the ambient
    // tables are.
    std::vector<Layer> layers(static_cast<std::size_t>(file.countTableRows(InputTable::Layers)));
    // Reopening and rereading the layer table leaves the file after the table, so its end record
    // is read before the fluid record.
    file.reopen();
    file.rereadLayerTable(layers);
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const InputRecord* row = records.find("layer " + std::to_string(k + 1));
        data.layers.push_back({nameOf(layers[k].name), legacyNumber(row, 2, layers[k].conductivity),
                               legacyNumber(row, 3, layers[k].thickness), {}});
    }
    file.rereadEndRecord();

    ConveyedFluid fluid;
    // The fluid's values come from the read itself; the record found after it only supplies the
    // digits and places.
    file.readFluidRecord(fluid);
    const InputRecord* fluidRecord = records.find("conveyed fluid");
    data.fluid = legacyFluid(fluidRecord, fluid);
    data.fluid.flowRate = legacyNumber(fluidRecord, 6, fluid.flowRate);
    Fluid medium;
    float inlet = 0.0F;
    file.readMediumAndInletRecords(medium, inlet);
    data.medium = legacyFluid(records.find("surrounding medium"), medium);
    data.inletTemperature = legacyNumber(records.find("inlet temperature"), 1, inlet);

    // The ambient temperature table is read before its end record and before the velocity table,
    // the order the legacy file holds them in.
    readLegacyTable(file, records, InputTable::AmbientTemperature, "ambient temperature row", pipe.temperatureDegree,
                    data.temperature);
    // Reads past the temperature table's end before the velocity table is counted.
    file.rereadEndRecord();
    readLegacyTable(file, records, InputTable::AmbientVelocity, "ambient velocity row", pipe.velocityDegree,
                    data.velocity);
    return data;
}

std::string caseFileText(const CaseData& data, std::string_view convertedFrom) {
    // The header names the source and tells a reader that a "<number> <unit>" text may stand for
    // any number.
    std::string out = "# A case of pelnar, converted from " + std::string(convertedFrom) +
                      ".\n# Every number is in the unit its comment names; a text \"<number> <unit>\"\n"
                      "# gives it in another.\n";
    // A case without a title gets one naming its source.
    out += "title = " + tomlString(data.title.empty() ? "converted from " + std::string(convertedFrom) : data.title) +
           "\n";
    out += numberLine("inlet_temperature", "inlet_temperature", data.inletTemperature);
    out += "\n[pipe]\n";
    out += numberLine("bore", "pipe.bore", data.bore);
    out += numberLine("roughness", "pipe.roughness", data.roughness);
    out += numberLine("length", "pipe.length", data.length);
    out += numberLine("angle", "pipe.angle", data.angle);
    out += numberLine("element_length", "pipe.element_length", data.elementLength);
    for (const CaseLayer& layer : data.layers) {
        out += "\n[[layers]]\nname = " + tomlString(layer.name) + "\n";
        out += numberLine("conductivity", "layers.conductivity", layer.conductivity);
        out += numberLine("thickness", "layers.thickness", layer.thickness);
    }
    // The two fluid tables share a layout; only the conveyed fluid gets a flow_rate line.
    for (const auto& [which, fluid] : {std::pair{"fluid", &data.fluid}, {"medium", &data.medium}}) {
        const std::string table = which;
        out += "\n[" + table + "]\nname = " + tomlString(fluid->name) + "\n";
        out += numberLine("density", table + ".density", fluid->density);
        out += numberLine("viscosity", table + ".viscosity", fluid->viscosity);
        out += numberLine("conductivity", table + ".conductivity", fluid->conductivity);
        out += numberLine("specific_heat", table + ".specific_heat", fluid->specificHeat);
        if (table == "fluid") out += numberLine("flow_rate", "fluid.flow_rate", fluid->flowRate);
    }
    for (const auto& [which, table] :
         {std::pair{"temperature", &data.temperature}, {"velocity", &data.velocity}}) {
        const std::string path = "ambient." + std::string(which);
        // The points key gives both quantities: the position's unit and the value's unit, named in
        // the comment above the array.
        const CaseKey& points = keyOf(path + ".points");
        const Quantity quantity = *points.quantity;
        out += "\n[" + path + "]\ndegree = " + std::to_string(table->degree) + "\n";
        out += "# [position (" + std::string(modelUnitOf(points.position)) + "), " + std::string(which) + " (" +
               std::string(modelUnitOf(quantity)) + ")]\npoints = [\n";
        for (const CasePoint& point : table->points) {
            // Points are written with double precision whatever their key, since the flag is false
            // here.
            out += "  [" + tomlDigits(point.position, false) + ", " + tomlDigits(point.value, false) + "],\n";
        }
        out += "]\n";
    }
    return out;
}

std::string legacyInputText(const CaseData& data) {
    // The legacy model knows a flowing medium alone, and one viscosity.
    if (const std::vector<std::string> keys = extensionKeysOf(data); !keys.empty()) {
        std::string named;
        for (const std::string& key : keys) named += (named.empty() ? "" : ", ") + key;
        throw RunEnd{runTimeErrorStatus, "pelnar: the legacy input file cannot hold " + named +
                                             ": its model knows a medium flowing across the pipe alone, and one "
                                             "viscosity of the fluid\n"};
    }
    // A table of the legacy file holds one row at least: what follows an
    // empty one would be taken for its rows.
    for (const auto* table : {&data.temperature, &data.velocity}) {
        if (table->points.empty()) {
            throw RunEnd{runTimeErrorStatus,
                         "pelnar: an ambient table without points cannot be written as a legacy input file\n"};
        }
    }
    std::string out;
    // Each record gets the next tag number, counted from 1.
    int tag = 1;
    // Captures `out` and `tag` by reference, so each call appends one line and advances the tag.
    const auto record = [&](const std::string& values) { out += std::to_string(tag++) + " " + values + "\n"; };
    record(legacyDigits(data.bore, false));
    record(legacyDigits(data.roughness, false));
    record(legacyDigits(data.length, false));
    record(legacyDigits(data.angle, false));
    record(legacyDigits(data.elementLength, false));
    record(std::to_string(data.temperature.degree));
    record(std::to_string(data.velocity.degree));
    record("'Layers: name, conductivity, thickness'");
    for (const CaseLayer& layer : data.layers) {
        record(legacyName(layer.name) + " " + legacyDigits(layer.conductivity, false) + " " +
               legacyDigits(layer.thickness, false));
    }
    // The "0" line ends the layer table and uses up a tag: with two layers, tags 1 to 10 are the
    // seven values, the heading and the layers, 11 goes to the "0", and the fluid record is 12.
    out += "0\n";
    ++tag;
    // Density and specific heat take the precision of their key in `table`; viscosity and
    // conductivity are always written as doubles.
    const auto fluid = [&](const CaseFluid& f, const char* table) {
        return legacyName(f.name) + " " + legacyDigits(f.density, single(std::string(table) + ".density")) + " " +
               legacyDigits(f.viscosity, false) + " " + legacyDigits(f.conductivity, false) + " " +
               legacyDigits(f.specificHeat, single(std::string(table) + ".specific_heat"));
    };
    // The conveyed fluid's record ends with its flow rate, in the flow rate key's precision.
    record(fluid(data.fluid, "fluid") + " " + legacyDigits(data.fluid.flowRate, single("fluid.flow_rate")));
    record(fluid(data.medium, "medium"));
    record("'Inlet temperature'");
    record(legacyDigits(data.inletTemperature, single("inlet_temperature")));
    record("'Ambient temperature: position, temperature'");
    for (const CasePoint& point : data.temperature.points) {
        record(legacyDigits(point.position, false) + " " + legacyDigits(point.value, false));
    }
    // One line both ends the temperature table and carries the velocity table's heading; it uses
    // up one tag as well.
    out += "0 'Ambient velocity: position, velocity'\n";
    ++tag;
    for (const CasePoint& point : data.velocity.points) {
        record(legacyDigits(point.position, false) + " " + legacyDigits(point.value, false));
    }
    // Ends the velocity table; no tag follows it.
    out += "0\n";
    return out;
}

}  // namespace pelnar
