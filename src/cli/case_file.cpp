/*
 * Reads a TOML case file into CaseData, then serves that data to the run in the shape its legacy
 * reader uses. readCaseFile parses the text with toml++ while the run's traps are held.
 * CaseFileChecker then walks the tree in a fixed order, checking every key against the key table
 * and ending the run at the first fault with a "name:line:column: message" report. Each number
 * keeps its value, the text it was written with, its position and its byte span. CaseFileReader's
 * read methods copy `data_` into the model's structures and tell the observer one InputRecord per
 * legacy record, named as the legacy reader names them, with values shown for the account.
 */
#include "cli/case_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "cli/case_keys.h"
#include "cli/units.h"
#include "io/number_text.h"
#include "io/record_reader.h"
#include "model/viscosity_table.h"
#include "runtime/fault_trap.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// Largest magnitude a single-precision value can hold, as a double.
constexpr double real32Largest = 3.4028234663852886e38;

// Only the start of the region is kept; toml++ counts lines and columns from 1.
SourcePosition positionOf(const toml::source_region& region) {
    return {static_cast<std::int64_t>(region.begin.line), static_cast<std::int64_t>(region.begin.column)};
}

// These are the words the fault reports use for what was found where something else was expected.
std::string_view typeName(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::string: return "a text";
    case toml::node_type::integer: return "a whole number";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "true or false";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "a date or a time";
    // No node type maps here, so it falls through to "nothing" below.
    case toml::node_type::none: break;
    }
    return "nothing";
}

// What a key holds, as a missing key's report says it.
std::string expected(const CaseKey& key) {
    // A Fraction takes no unit in the report; every other number names its quantity and the
    // model's unit for it.
    switch (key.kind) {
    case KeyKind::Number:
        if (*key.quantity == Quantity::Fraction) return "a pure number";
        return "a " + std::string(quantityName(*key.quantity)) + ", in " + std::string(modelUnitOf(*key.quantity));
    case KeyKind::Degree: return "a whole number";
    case KeyKind::Name: return "a name of at most 10 bytes";
    case KeyKind::Text: return "a text";
    case KeyKind::Points:
        // A points key names both members of a pair, e.g. "pairs [position, temperature]".
        return "pairs [" + std::string(pointFirstName(key)) + ", " + std::string(quantityName(*key.quantity)) + "]";
    }
    return "a value";
}

// The document's text of a value on one line, from its first character to
// the one before its end; columns count characters, not bytes.
class SourceText {
public:
    // Only views are kept, into the text passed in, so that text must outlive this object; a '\r'
    // before a '\n' stays at the end of its line.
    explicit SourceText(std::string_view text) : text_(text) {
        while (!text.empty()) {
            const auto end = text.find('\n');
            lines_.push_back(text.substr(0, end));
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    }

    std::string of(const toml::source_region& region) const {
        if (region.begin.line == 0 || region.begin.line > lines_.size() || region.end.line != region.begin.line) {
            return {};
        }
        const std::string_view line = lines_[region.begin.line - 1];
        // The end column is exclusive: a value at columns 7 to 10 of an ASCII line gives bytes 6
        // to 9, three characters.
        const std::size_t first = byteOf(line, region.begin.column);
        const std::size_t last = byteOf(line, region.end.column);
        return std::string(line.substr(first, last - first));
    }

    // Where a value on one line stands in the document, in bytes.
    std::optional<TextSpan> spanOf(const toml::source_region& region) const {
        if (region.begin.line == 0 || region.begin.line > lines_.size() || region.end.line != region.begin.line) {
            return std::nullopt;
        }
        const std::string_view line = lines_[region.begin.line - 1];
        // The line view points into the whole text, so its offset there plus the column bytes
        // gives document-wide byte positions.
        const auto start = static_cast<std::size_t>(line.data() - text_.data());
        return TextSpan{start + byteOf(line, region.begin.column), start + byteOf(line, region.end.column)};
    }

private:
    // The byte where the character of `column` (counted from 1) begins.
    static std::size_t byteOf(std::string_view line, std::size_t column) {
        std::size_t byte = 0;
        // Each step passes one character: its lead byte, then any UTF-8 continuation bytes
        // (10xxxxxx). In "é=1", column 3 ('=') starts at byte 2, since é takes two bytes.
        for (std::size_t character = 1; character < column && byte < line.size(); ++character) {
            ++byte;
            while (byte < line.size() && (static_cast<unsigned char>(line[byte]) & 0xC0U) == 0x80U) ++byte;
        }
        return byte;
    }

    std::string_view text_;
    std::vector<std::string_view> lines_;
};

// TOML allows underscores between digits; they are dropped, so 1_000 becomes 1000.
std::string withoutSeparators(std::string_view digits) {
    std::string out;
    for (const char c : digits) {
        if (c != '_') out += c;
    }
    return out;
}

// Reads one case file, failing at its first fault.
class CaseFileChecker {
public:
    // The source text and shown name are set here so that fault() can be called before read(), as
    // readCaseFile does on a parse error.
    CaseFileChecker(std::string_view text, std::string_view shownName) : source_(text), shownName_(shownName) {}

    CaseData read(const toml::table& root) const {
        // Only the top level is checked here; each sub-table's keys are checked when table() or
        // checkKeys reaches it.
        checkKeys(root, "", "");
        CaseData data;
        if (const toml::node* title = root.get("title")) data.title = text(*title, "title");
        const toml::table& pipe = table(root, "pipe", "pipe", positionOf(root.source()));
        data.bore = number(pipe, "pipe", "bore");
        data.roughness = number(pipe, "pipe", "roughness");
        data.length = number(pipe, "pipe", "length");
        data.angle = number(pipe, "pipe", "angle");
        data.elementLength = number(pipe, "pipe", "element_length");
        data.layers = layers(root);
        // The surroundings are read before either fluid because their kind decides whether
        // [medium] is wanted at all.
        data.surroundings = surroundings(root);
        const SurroundingsKind kind = data.surroundingsKind();
        data.fluid = fluid(root, "fluid");
        if (kind == SurroundingsKind::Buried) {
            if (const toml::node* medium = root.get("medium")) {
                fault(positionOf(medium->source()), "a buried pipe takes no [medium]: no medium flows around it");
            }
            // A buried case ends with no medium, so the legacy records and the expansion
            // coefficient that depend on it are skipped later.
            data.hasMedium = false;
        } else {
            data.medium = fluid(root, "medium");
            // Still and mixed surroundings need the medium's expansion coefficient for natural
            // convection; other kinds may leave it out.
            if ((kind == SurroundingsKind::Still || kind == SurroundingsKind::Mixed) &&
                !data.medium.expansionCoefficient) {
                fault(data.medium.at, "missing key medium.expansion_coefficient (" +
                                          expected(*caseKeyAt("medium.expansion_coefficient")) + "): " +
                                          std::string(surroundingsKindName(kind)) +
                                          " surroundings need it for natural convection");
            }
        }
        data.inletTemperature = number(root, "", "inlet_temperature");
        const toml::table& ambient = table(root, "ambient", "ambient", positionOf(root.source()));
        data.temperature = ambientTable(ambient, "temperature");
        const toml::node* velocity = ambient.get("velocity");
        if (kind == SurroundingsKind::Buried && velocity != nullptr) {
            fault(positionOf(velocity->source()),
                  "a buried pipe takes no [ambient.velocity]: no medium flows around it (the ambient temperature "
                  "points are the ground surface's temperature)");
        }
        // A still case may leave out [ambient.velocity]; every other kind but buried must give it,
        // and ambientTable ends the run when it is missing.
        if (kind == SurroundingsKind::Buried || (kind == SurroundingsKind::Still && velocity == nullptr)) {
            data.hasVelocity = false;
        } else {
            data.velocity = ambientTable(ambient, "velocity");
        }
        return data;
    }

    // Every fault in the case file ends here with name, line and column. Being [[noreturn]],
    // callers use the value right after the check, as if the check had returned.
    [[noreturn]] void fault(SourcePosition at, std::string_view what) const {
        throw RunEnd{runTimeErrorStatus, "pelnar: " + visibleText(shownName_) + ":" + std::to_string(at.line) + ":" +
                                             std::to_string(at.column) + ": " + visibleText(what) + "\n"};
    }

private:
    // The top level has an empty prefix, so "title" stays "title" while ("pipe", "bore") gives
    // "pipe.bore".
    static std::string joined(std::string_view prefix, std::string_view name) {
        return prefix.empty() ? std::string(name) : std::string(prefix) + "." + std::string(name);
    }

    // Every key of a table is known: a key of the case, or a table of them.
    // `prefix` names the table for the key table (an array item's index left
    // out), `shown` as the report names it (with the index).
    void checkKeys(const toml::table& table, std::string_view prefix, std::string_view shown) const {
        // `prefix` is used to look keys up in the key table, and `shown` to name them in the
        // report: layer items check against "layers" but report "layers.2.x".
        for (auto&& [key, node] : table) {
            const std::string path = joined(prefix, key.str());
            // A key passes when it is a case key, or when it is the prefix of one, i.e. a table
            // that holds keys.
            if (caseKeyAt(path) != nullptr || isTablePrefix(path)) continue;
            std::string what = "unknown key " + joined(shown, key.str());
            if (const auto nearest = nearestCaseKey(path)) {
                // Only the last part of the suggested path is offered, e.g. "pipe.length" is shown
                // as "length".
                what += ": did you mean " + nearest->substr(nearest->find_last_of('.') + 1) + "?";
            }
            fault(positionOf(key.source()), what);
        }
    }

    static bool isTablePrefix(std::string_view path) {
        for (const CaseKey& key : caseKeys()) {
            // The next character must be '.', so "pipe" matches "pipe.bore" but "pip" does not.
            if (key.path.size() > path.size() && key.path.starts_with(path) && key.path[path.size()] == '.') {
                return true;
            }
        }
        return false;
    }

    // The table at `name` of `parent`, its keys checked.
    const toml::table& table(const toml::table& parent, std::string_view name, std::string_view path,
                             SourcePosition parentAt) const {
        const toml::node* node = parent.get(name);
        if (node == nullptr) {
            // A missing table is reported at its parent's position, since it has none of its own.
            fault(parentAt, "missing table " + std::string(path));
        }
        const toml::table* found = node->as_table();
        if (found == nullptr) fault(positionOf(node->source()), std::string(path) + " must be a table, not " +
                                                                    std::string(typeName(*node)));
        checkKeys(*found, path, path);
        return *found;
    }

    const toml::node& required(const toml::table& parent, std::string_view keyPath, std::string_view shown,
                               std::string_view name) const {
        const toml::node* node = parent.get(name);
        if (node == nullptr) {
            // A missing key is reported at its parent table's start, with what the key should
            // hold.
            fault(positionOf(parent.source()),
                  "missing key " + joined(shown, name) + " (" + expected(*caseKeyAt(keyPath)) + ")");
        }
        return *node;
    }

    CaseNumber number(const toml::table& parent, std::string_view prefix, std::string_view name,
                      std::string_view shown = {}) const {
        const std::string path = joined(prefix, name);
        const std::string shownPath = joined(shown.empty() ? prefix : shown, name);
        // The key table is looked up by `path`, without the item index; the report uses
        // `shownPath`, e.g. "layers.2.thickness".
        const CaseKey& key = *caseKeyAt(path);
        CaseNumber value = numberOf(required(parent, path, shown.empty() ? prefix : shown, name), shownPath,
                                    *key.quantity);
        // Single-precision keys are refused beyond about ±3.4e38, where a float can no longer hold
        // the value.
        if (key.singlePrecision && (value.value > real32Largest || value.value < -real32Largest)) {
            fault(value.at, shownPath + ": " + value.written +
                                " lies beyond the range of single precision (about 3.4e38), in which the model "
                                "keeps this value");
        }
        return value;
    }

    // A number in the model's unit, or "<number> <unit>" converted to it.
    CaseNumber numberOf(const toml::node& node, std::string_view path, Quantity quantity) const {
        CaseNumber value;
        value.at = positionOf(node.source());
        // The value's text as written, taken from the document by its region, e.g. "1_000" or
        // "0x10"; a string's own content replaces it below.
        value.written = source_.of(node.source());
        value.span = source_.spanOf(node.source());
        const auto notANumber = [&] {
            const std::string form =
                quantity == Quantity::Fraction
                    ? " must be a number, or a text \"<number> <unit>\" with a unit that is a number (%)"
                    : " must be a number in " + std::string(modelUnitOf(quantity)) +
                          ", or a text \"<number> <unit>\" with a unit of " + std::string(quantityName(quantity));
            fault(value.at, std::string(path) + form + ", not " + std::string(typeName(node)) +
                                (node.is_string() ? " \"" + value.written + "\"" : std::string()));
        };
        if (const auto* integer = node.as_integer()) {
            // A decimal integer keeps its digits; one in another base is
            // written out in decimal.
            const std::string written = withoutSeparators(value.written);
            // A decimal literal contains none of x, o or b, so any of them marks a base prefix;
            // 0x10 is written as "16", while 1_000 keeps its digits as "1000".
            const bool decimal = written.find_first_of("xob") == std::string::npos;
            value.digits = decimal ? written : std::to_string(integer->get());
        } else if (const auto* real = node.as_floating_point()) {
            // TOML permits inf and nan as floats; a case number must be finite.
            if (!std::isfinite(real->get())) {
                fault(value.at, std::string(path) + " must be a finite number, not " + value.written);
            }
            value.digits = withoutSeparators(value.written);
        } else if (const auto* text = node.as_string()) {
            value.written = text->get();
            const auto split = splitValueAndUnit(text->get());
            const std::optional<double> number = split ? real64OfText(split->number) : std::nullopt;
            if (!number || !std::isfinite(*number)) notANumber();
            // The string case leaves `digits` empty; legacyDigits and shown() read that as "a unit
            // converted this number".
            const UnitConversion converted = toModelUnit(*number, split->unit, quantity);
            if (!converted.value) fault(value.at, std::string(path) + ": " + converted.error);
            value.value = *converted.value;
            return value;
        } else {
            notANumber();
        }
        // Integers and reals both go through the run's own reader, so the value is exactly what
        // the digits read back to.
        const std::optional<double> read = real64OfText(value.digits);
        if (!read) fault(value.at, std::string(path) + ": " + value.written + " is beyond the range of a number");
        value.value = *read;
        return value;
    }

    std::string text(const toml::node& node, std::string_view path) const {
        const auto* found = node.as_string();
        if (found == nullptr) {
            fault(positionOf(node.source()), std::string(path) + " must be a text, not " + std::string(typeName(node)));
        }
        return found->get();
    }

    std::string name(const toml::table& parent, std::string_view prefix, std::string_view shown) const {
        const std::string path = joined(prefix, "name");
        const toml::node& node = required(parent, path, shown, "name");
        std::string value = text(node, joined(shown, "name"));
        // The limit is counted in bytes, so a name of multi-byte UTF-8 characters fills it faster
        // than its character count shows.
        if (value.size() > nameBytes) {
            fault(positionOf(node.source()), joined(shown, "name") + ": \"" + value + "\" is " +
                                                 std::to_string(value.size()) + " bytes long; a name holds at most " +
                                                 std::to_string(nameBytes));
        }
        return value;
    }

    std::vector<CaseLayer> layers(const toml::table& root) const {
        const toml::node* node = root.get("layers");
        if (node == nullptr) fault(positionOf(root.source()), "missing key layers (the layers of the wall, [[layers]])");
        const toml::array* items = node->as_array();
        // An empty array is checked first, so it gets its own report rather than the "array of
        // tables" one.
        if (items != nullptr && items->empty()) fault(positionOf(node->source()), "layers: at least one layer is needed");
        if (items == nullptr || !items->is_array_of_tables()) {
            fault(positionOf(node->source()), "layers must be an array of tables, [[layers]], not " +
                                                  std::string(typeName(*node)));
        }
        std::vector<CaseLayer> layers;
        for (std::size_t k = 0; k < items->size(); ++k) {
            // The array was checked to hold only tables, so each item converts to a table here.
            const toml::table& item = *items->get(k)->as_table();
            const std::string shown = "layers." + std::to_string(k + 1);
            // Each item is checked against the "layers" keys, with its 1-based index shown in the
            // report.
            checkKeys(item, "layers", shown);
            CaseLayer layer;
            layer.at = positionOf(item.source());
            layer.name = name(item, "layers", shown);
            layer.conductivity = number(item, "layers", "conductivity", shown);
            layer.thickness = number(item, "layers", "thickness", shown);
            layers.push_back(std::move(layer));
        }
        return layers;
    }

    CaseFluid fluid(const toml::table& root, std::string_view which) const {
        const toml::table& found = table(root, which, which, positionOf(root.source()));
        CaseFluid fluid;
        fluid.at = positionOf(found.source());
        fluid.name = name(found, which, which);
        fluid.density = number(found, which, "density");
        const toml::node* table = found.get("viscosity_table");
        // Both viscosity keys together are refused, whichever fluid table holds them.
        if (table != nullptr && found.get("viscosity") != nullptr) {
            fault(positionOf(table->source()), "give fluid.viscosity or fluid.viscosity_table, not both");
        }
        if (table != nullptr) {
            fluid.viscosityTable = viscosityTable(*table);
            fluid.viscosityTableAt = positionOf(table->source());
        } else if (which == "fluid" && found.get("viscosity") == nullptr) {
            fault(fluid.at, "missing key fluid.viscosity (" + expected(*caseKeyAt("fluid.viscosity")) +
                                "), or fluid.viscosity_table (" + expected(*caseKeyAt("fluid.viscosity_table")) +
                                ")");
        } else {
            fluid.viscosity = number(found, which, "viscosity");
        }
        fluid.conductivity = number(found, which, "conductivity");
        fluid.specificHeat = number(found, which, "specific_heat");
        if (which == "fluid") fluid.flowRate = number(found, which, "flow_rate");
        // The expansion coefficient is read only for the medium and only where given; read()
        // decides whether the kind needs it.
        if (which == "medium" && found.get("expansion_coefficient") != nullptr) {
            fluid.expansionCoefficient = number(found, which, "expansion_coefficient");
        }
        return fluid;
    }

    // The viscosity against the temperature: two points at least, the
    // temperatures rising, the viscosities positive (the table interpolates
    // their logarithms).
    std::vector<CaseViscosityPoint> viscosityTable(const toml::node& node) const {
        const std::string path = "fluid.viscosity_table";
        std::vector<CaseViscosityPoint> table;
        // The table's pairs are read in the key's quantities: temperature first, viscosity second.
        for (CasePoint& point : pairs(node, path)) table.push_back({point.position, point.value});
        if (table.size() < 2) {
            fault(positionOf(node.source()),
                  path + ": at least two points are needed, not " + std::to_string(table.size()));
        }
        for (std::size_t k = 0; k < table.size(); ++k) {
            const std::string shown = path + ", point " + std::to_string(k + 1);
            const CaseNumber& temperature = table[k].temperature;
            // Temperatures must rise strictly, so points at 20, 40 and 40 end the run at point 3.
            if (k > 0 && !(temperature.value > table[k - 1].temperature.value)) {
                fault(temperature.at, shown + ", temperature: " + temperature.written +
                                          " must lie above that of point " + std::to_string(k) + " (" +
                                          table[k - 1].temperature.written + "): the temperatures rise from point "
                                          "to point");
            }
            const CaseNumber& viscosity = table[k].viscosity;
            // Written as !(x > 0) so zero and negatives are refused; positivity is required
            // because the table works with the logarithms of the viscosities.
            if (!(viscosity.value > 0.0)) {
                fault(viscosity.at, shown + ", viscosity: " + viscosity.written + " must be positive");
            }
        }
        return table;
    }

    // What surrounds the pipe, where the case says: the keys its kind needs,
    // and none that it refuses.
    std::optional<CaseSurroundings> surroundings(const toml::table& root) const {
        if (root.get("surroundings") == nullptr) return std::nullopt;
        const toml::table& found = table(root, "surroundings", "surroundings", positionOf(root.source()));
        CaseSurroundings surroundings;
        surroundings.at = positionOf(found.source());
        // Used only in the report of a buried-only key; it names the kind given, or the default.
        std::string kindText = "this case's kind is \"flowing\", the default";
        if (const toml::node* kind = found.get("kind")) {
            surroundings.kindGiven = true;
            surroundings.kindAt = positionOf(kind->source());
            const std::string name = text(*kind, "surroundings.kind");
            const std::optional<SurroundingsKind> named = surroundingsKindNamed(name);
            if (!named) {
                std::string what = "surroundings.kind must be one of";
                for (const std::string_view known : surroundingsKindNames()) {
                    // Names are joined with ", ", and the first one in the list gets a leading
                    // space instead of a comma.
                    what += (known == surroundingsKindNames().front() ? " " : ", ") + std::string(known);
                }
                what += ", not \"" + name + "\"";
                if (const auto nearest = nearestName(name, surroundingsKindNames())) {
                    what += ": did you mean " + std::string(*nearest) + "?";
                }
                fault(surroundings.kindAt, what);
            }
            surroundings.kind = *named;
            kindText = "this case's kind is \"" + name + "\"";
        }
        const bool buried = surroundings.kind == SurroundingsKind::Buried;
        if (const toml::node* emissivity = found.get("emissivity")) {
            if (buried) {
                fault(positionOf(emissivity->source()),
                      "a buried pipe takes no surroundings.emissivity: there is no radiation in the soil");
            }
            surroundings.emissivity = number(found, "surroundings", "emissivity");
            const double value = surroundings.emissivity->value;
            // Emissivity must lie in [0, 1], bounds included.
            if (!(value >= 0.0 && value <= 1.0)) {
                fault(surroundings.emissivity->at,
                      "surroundings.emissivity: " + surroundings.emissivity->written + " lies outside 0 to 1");
            }
        }
        // Depth and soil conductivity follow one rule: required when the pipe is buried, refused
        // otherwise.
        const std::pair<std::string_view, std::optional<CaseNumber>*> buriedKeys[] = {
            {"depth", &surroundings.depth}, {"soil_conductivity", &surroundings.soilConductivity}};
        for (const auto& [name, value] : buriedKeys) {
            const std::string path = "surroundings." + std::string(name);
            const toml::node* node = found.get(name);
            if (node == nullptr && buried) {
                fault(surroundings.at,
                      "missing key " + path + " (" + expected(*caseKeyAt(path)) + "): a buried pipe needs it");
            }
            if (node != nullptr && !buried) {
                fault(positionOf(node->source()),
                      path + " is for a buried pipe only (kind = \"buried\"); " + kindText);
            }
            // Points into `surroundings`, so the optional member itself is set.
            if (node != nullptr) *value = number(found, "surroundings", name);
        }
        return surroundings;
    }

    CaseTable ambientTable(const toml::table& ambient, std::string_view which) const {
        const std::string path = "ambient." + std::string(which);
        const toml::table& found = table(ambient, which, path, positionOf(ambient.source()));
        CaseTable table;
        const toml::node& degree = required(found, path + ".degree", path, "degree");
        table.degreeAt = positionOf(degree.source());
        table.degreeSpan = source_.spanOf(degree.source());
        // A real such as 2.0 is refused as a degree, and its text is quoted in the report.
        const auto* whole = degree.as_integer();
        if (whole == nullptr) {
            fault(table.degreeAt, path + ".degree must be a whole number, not " + std::string(typeName(degree)) +
                                      (degree.is_floating_point() ? " " + source_.of(degree.source()) : std::string()));
        }
        // The range is checked before the narrowing below, so a 64-bit TOML integer never wraps.
        if (whole->get() < INT32_MIN || whole->get() > INT32_MAX) {
            fault(table.degreeAt, path + ".degree " + source_.of(degree.source()) + " is beyond a whole number of "
                                                                                     "32 bits");
        }
        table.degree = static_cast<std::int32_t>(whole->get());
        // An empty points array passes here and gives a table with no points.
        table.points = pairs(required(found, path + ".points", path, "points"), path + ".points");
        return table;
    }

    // The pairs of a key of points, each number in its quantity: the first
    // in the key's position quantity, the second in its own.
    std::vector<CasePoint> pairs(const toml::node& points, const std::string& path) const {
        const CaseKey& key = *caseKeyAt(path);
        const std::string first(pointFirstName(key));
        const std::string second(quantityName(*key.quantity));
        const toml::array* items = points.as_array();
        if (items == nullptr) {
            fault(positionOf(points.source()), path + " must be an array of [" + first + ", " + second +
                                                   "] pairs, not " + std::string(typeName(points)));
        }
        std::vector<CasePoint> pairs;
        for (std::size_t k = 0; k < items->size(); ++k) {
            const toml::node& pair = *items->get(k);
            const toml::array* both = pair.as_array();
            const std::string shown = path + ", point " + std::to_string(k + 1);
            // Each element must be an array of exactly two values; anything else ends the run at
            // that element.
            if (both == nullptr || both->size() != 2) {
                fault(positionOf(pair.source()), shown + " must be a pair [" + first + ", " + second + "]");
            }
            // The first number is read in the key's position quantity, the second in the key's own
            // quantity.
            pairs.push_back({numberOf(*both->get(0), shown + ", " + first, key.position),
                             numberOf(*both->get(1), shown + ", " + second, *key.quantity)});
        }
        return pairs;
    }

    SourceText source_;
    std::string shownName_;
};

// The value as the account shows it: in the model's unit, in the precision
// it is kept in, and as written where a unit converted it.
std::string shown(const CaseNumber& number, bool single) {
    // Single-precision keys are shown as the float the run keeps, so the account shows the value
    // the model uses.
    std::string text = single ? shortestText(static_cast<float>(number.value)) : shortestText(number.value);
    // A number converted from a unit is shown in the model's unit, followed by its written text in
    // parentheses.
    if (number.digits.empty()) text += " (" + number.written + ")";
    return text;
}

}  // namespace

CaseData readCaseFile(std::string_view text, std::string_view shownName) {
    // Built before parsing so that a parse error is reported with the same name and format as any
    // other fault.
    const CaseFileChecker checker(text, shownName);
    std::optional<toml::table> root;
    std::optional<toml::parse_error> error;
    // The parser reads numbers through streams, which may raise the flags
    // the run traps (1e400 overflows).
    withTrapsHeld([&] {
        try {
            root = toml::parse(text, std::string_view(shownName));
        } catch (const toml::parse_error& failed) {
            error = failed;
        }
    });
    if (error) {
        checker.fault(positionOf(error->source()), std::string(error->description()));
    }
    // `root` is set whenever there was no parse error, because fault() does not return.
    return checker.read(*root);
}

// ---- The case to the run, step by step ---------------------------------------

namespace {

// At most as many bytes as the field holds are copied; the rest keep blankText10's fill. Names
// were checked against nameBytes when read.
Text10 text10Of(std::string_view name) {
    Text10 text = blankText10;
    std::copy_n(name.begin(), std::min(name.size(), text.size()), text.begin());
    return text;
}

InputRecord valueRecord(std::string what, std::string value) {
    InputRecord record;
    record.what = std::move(what);
    // A single field with an empty label, for a record that holds just one value.
    record.fields = {{"", std::move(value)}};
    return record;
}

InputRecord fieldsRecord(std::string what, std::vector<std::pair<std::string_view, std::string>> fields) {
    InputRecord record;
    record.what = std::move(what);
    record.fields = std::move(fields);
    return record;
}

// Density and specific heat are narrowed to float here, the same two that fluidFields shows in
// single precision.
void fillFluid(Fluid& fluid, const CaseFluid& data) {
    fluid.name = text10Of(data.name);
    fluid.density = static_cast<float>(data.density.value);
    fluid.viscosity = data.viscosity.value;
    fluid.conductivity = data.conductivity.value;
    fluid.specificHeat = static_cast<float>(data.specificHeat.value);
}

// The fields of a fluid's record; `viscosity` as shown where a table gave it.
std::vector<std::pair<std::string_view, std::string>> fluidFields(const CaseFluid& data,
                                                                  std::optional<std::string> viscosity = {}) {
    return {{"name", data.name},
            {"density", shown(data.density, true)},
            {"viscosity", viscosity ? *viscosity : shown(data.viscosity, false)},
            {"conductivity", shown(data.conductivity, false)},
            {"specific heat", shown(data.specificHeat, true)}};
}

// Only the values are kept; each point's text and position stay in the case data.
std::vector<ViscosityPoint> viscosityPointsOf(const CaseFluid& fluid) {
    std::vector<ViscosityPoint> points;
    for (const CaseViscosityPoint& point : fluid.viscosityTable) {
        points.push_back({point.temperature.value, point.viscosity.value});
    }
    return points;
}

}  // namespace

// With no observer, nothing is told. Only the line of `at` reaches the record; the column is
// dropped.
void CaseFileReader::tell(InputRecord record, SourcePosition at) const {
    if (observer_ == nullptr) return;
    record.line = at.line;
    observer_->recordRead(record);
}

// Any table other than the ambient temperature gives the velocity table, so countRows deals with
// Layers before calling this.
const CaseTable& CaseFileReader::tableOf(InputTable table) const {
    return table == InputTable::AmbientTemperature ? data_.temperature : data_.velocity;
}

void CaseFileReader::readPipe(Pipe& pipe) {
    pipe.innerDiameter = data_.bore.value;
    pipe.roughness = data_.roughness.value;
    pipe.pipeLength = data_.length.value;
    pipe.layoutAngle = data_.angle.value;
    pipe.elementLength = data_.elementLength.value;
    // The record names match those readLegacyCase looks up, so a case file and a legacy file tell
    // the observer the same meanings.
    tell(valueRecord("bore", shown(data_.bore, false)), data_.bore.at);
    tell(valueRecord("roughness of the bore", shown(data_.roughness, false)), data_.roughness.at);
    tell(valueRecord("pipe length", shown(data_.length, false)), data_.length.at);
    tell(valueRecord("angle to the tables' axis in degrees", shown(data_.angle, false)), data_.angle.at);
    tell(valueRecord("element length", shown(data_.elementLength, false)), data_.elementLength.at);
}

void CaseFileReader::readDegrees(Pipe& pipe) {
    pipe.temperatureDegree = data_.temperature.degree;
    pipe.velocityDegree = data_.velocity.degree;
    tell(valueRecord("degree of the ambient temperature fit", std::to_string(pipe.temperatureDegree)),
         data_.temperature.degreeAt);
    // The velocity degree is still copied into `pipe` when there is no velocity table, but no
    // record is told for it.
    if (data_.hasVelocity) {
        tell(valueRecord("degree of the ambient velocity fit", std::to_string(pipe.velocityDegree)),
             data_.velocity.degreeAt);
    }
}

std::int32_t CaseFileReader::countRows(InputTable table) {
    if (table == InputTable::Layers) return static_cast<std::int32_t>(data_.layers.size());
    const CaseTable& rows = tableOf(table);
    // Counted before they are read, as a check of the degree needs.
    for (std::size_t k = 0; k < rows.points.size(); ++k) {
        InputRecord record;
        record.what = std::string(rowName(table)) + " " + std::to_string(k + 1);
        record.tagOnly = true;
        record.rowOf = table;
        tell(std::move(record), rows.points[k].position.at);
    }
    return static_cast<std::int32_t>(rows.points.size());
}

// `layers` must hold no more entries than the case has layers, since each index is used on
// data_.layers as well.
void CaseFileReader::readLayers(std::span<Layer> layers) {
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const CaseLayer& layer = data_.layers[k];
        layers[k].name = text10Of(layer.name);
        layers[k].conductivity = layer.conductivity.value;
        layers[k].thickness = layer.thickness.value;
        InputRecord record = fieldsRecord("layer " + std::to_string(k + 1),
                                          {{"name", layer.name},
                                           {"conductivity", shown(layer.conductivity, false)},
                                           {"thickness", shown(layer.thickness, false)}});
        record.rowOf = InputTable::Layers;
        tell(std::move(record), layer.at);
    }
}

void CaseFileReader::readAmbientRows(InputTable table, std::span<double> positions, std::span<double> values) {
    const CaseTable& rows = tableOf(table);
    const std::string_view value = table == InputTable::AmbientTemperature ? "temperature" : "velocity";
    // Like readLayers, the spans must not be longer than the table's points; countRows gives that
    // length.
    for (std::size_t k = 0; k < positions.size(); ++k) {
        positions[k] = rows.points[k].position.value;
        values[k] = rows.points[k].value.value;
        InputRecord record = fieldsRecord(std::string(rowName(table)) + " " + std::to_string(k + 1),
                                          {{"position", shown(rows.points[k].position, false)},
                                           {value, shown(rows.points[k].value, false)}});
        record.rowOf = table;
        tell(std::move(record), rows.points[k].position.at);
    }
}

void CaseFileReader::readFluid(ConveyedFluid& fluid) {
    fillFluid(fluid, data_.fluid);
    fluid.flowRate = static_cast<float>(data_.fluid.flowRate.value);
    std::optional<std::string> fromTable;
    if (!data_.fluid.viscosityTable.empty()) {
        // The inner flow formed before the march is the inlet node's: the
        // table's viscosity at the inlet temperature, as the run keeps it.
        const double inlet = static_cast<double>(static_cast<float>(data_.inletTemperature.value));
        fluid.viscosity = viscosityAt(viscosityPointsOf(data_.fluid), inlet);
        fromTable = shortestText(fluid.viscosity) + " at the inlet temperature (from the table)";
    }
    auto fields = fluidFields(data_.fluid, fromTable);
    fields.emplace_back("flow rate", shown(data_.fluid.flowRate, true));
    tell(fieldsRecord("conveyed fluid", std::move(fields)), data_.fluid.at);
}

void CaseFileReader::readMediumAndInlet(Fluid& medium, float& inletTemperature) {
    // With no medium, the soil is represented by a default-built Fluid named "Ground", and no
    // medium record is told.
    if (data_.hasMedium) {
        fillFluid(medium, data_.medium);
    } else {
        // A buried pipe: the soil around it, whose properties are not a
        // medium's.
        medium = Fluid{};
        medium.name = text10Of("Ground");
    }
    // The inlet temperature is narrowed to float, as readFluid assumed when it evaluated the
    // viscosity table.
    inletTemperature = static_cast<float>(data_.inletTemperature.value);
    if (data_.hasMedium) tell(fieldsRecord("surrounding medium", fluidFields(data_.medium)), data_.medium.at);
    tell(valueRecord("inlet temperature", shown(data_.inletTemperature, true)), data_.inletTemperature.at);
}

void CaseFileReader::readExtensions(ModelExtensions& extensions) {
    // Reset first, so any extension this case does not give keeps its default.
    extensions = ModelExtensions{};
    Surroundings& surroundings = extensions.surroundings;
    if (data_.surroundings) {
        const CaseSurroundings& given = *data_.surroundings;
        surroundings.kind = given.kind;
        std::vector<std::pair<std::string_view, std::string>> fields = {
            {"kind", std::string(surroundingsKindName(given.kind))}};
        if (given.emissivity) {
            surroundings.emissivity = given.emissivity->value;
            fields.emplace_back("emissivity", shown(*given.emissivity, false));
        }
        if (given.depth) {
            surroundings.depth = given.depth->value;
            fields.emplace_back("depth of the axis", shown(*given.depth, false));
        }
        if (given.soilConductivity) {
            surroundings.soilConductivity = given.soilConductivity->value;
            fields.emplace_back("soil conductivity", shown(*given.soilConductivity, false));
        }
        // The surroundings record lists only the keys this case gave, after its kind.
        tell(fieldsRecord("surroundings", std::move(fields)), given.at);
    }
    // The coefficient is told only when there is a medium and it was given.
    if (data_.hasMedium && data_.medium.expansionCoefficient) {
        const CaseNumber& coefficient = *data_.medium.expansionCoefficient;
        surroundings.expansionCoefficient = coefficient.value;
        tell(valueRecord("expansion coefficient of the medium", shown(coefficient, false)), coefficient.at);
    }
    // Always assigned; a fluid without a viscosity table gives an empty list.
    extensions.viscosityTable = viscosityPointsOf(data_.fluid);
    for (std::size_t k = 0; k < data_.fluid.viscosityTable.size(); ++k) {
        const CaseViscosityPoint& point = data_.fluid.viscosityTable[k];
        tell(fieldsRecord("viscosity table point " + std::to_string(k + 1),
                          {{"temperature", shown(point.temperature, false)},
                           {"viscosity", shown(point.viscosity, false)}}),
             point.temperature.at);
    }
}

}  // namespace pelnar
