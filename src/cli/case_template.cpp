/*
 * Builds the commented case file from the key table. Each key of caseKeys() is written with a
 * comment made from its meaning, unit and typical range, and with a value from the worked example.
 * Keys without a dot come first. Each table follows under a header that is written when the table
 * changes, so the keys of one table are expected to sit next to each other in caseKeys(). Keys in
 * optionalExample are written commented out, the layers table becomes two fixed [[layers]]
 * entries, and the surroundings header is commented out, so the file as written runs the worked
 * example.
 */
#include "cli/case_template.h"

#include <map>

#include "cli/case_keys.h"

namespace pelnar {

namespace {

// The worked example's values, in the model's units.
const std::map<std::string_view, std::string_view> workedExample = {
    {"title", "\"Water in a coated steel pipe on the sea bed\""},
    {"inlet_temperature", "60.0"},
    {"pipe.bore", "0.1"},
    {"pipe.roughness", "4.5e-5"},
    {"pipe.length", "1000.0"},
    {"pipe.angle", "0.0"},
    {"pipe.element_length", "10.0"},
    {"fluid.name", "\"Water\""},
    {"fluid.density", "998.0"},
    {"fluid.viscosity", "0.001"},
    {"fluid.conductivity", "0.6"},
    {"fluid.specific_heat", "4180.0"},
    {"fluid.flow_rate", "0.01"},
    {"medium.name", "\"Seawater\""},
    {"medium.density", "1025.0"},
    {"medium.viscosity", "0.00108"},
    {"medium.conductivity", "0.6"},
    {"medium.specific_heat", "3990.0"},
    {"ambient.temperature.degree", "0"},
    {"ambient.temperature.points", "[[0.0, 10.0], [500.0, 10.0], [1000.0, 10.0]]"},
    {"ambient.velocity.degree", "0"},
    {"ambient.velocity.points", "[[0.0, 0.5], [1000.0, 0.5]]"},
};

// The keys a case may leave out, written commented out with a value to
// start from: the template's case is the worked example as it is.
const std::map<std::string_view, std::string_view> optionalExample = {
    {"fluid.viscosity_table", "[[20.0, 0.001], [60.0, 0.00047]]"},
    {"medium.expansion_coefficient", "0.00017"},
    {"surroundings.kind", "\"flowing\""},
    {"surroundings.emissivity", "0.0"},
    {"surroundings.depth", "1.2"},
    {"surroundings.soil_conductivity", "1.5"},
};

// One [[layers]] entry. Each string is a TOML value as written, quotes included.
struct TemplateLayer {
    std::string_view name;
    std::string_view conductivity;
    std::string_view thickness;
};
// Listed from the bore outward, as the template's own comment asks: steel, then coating.
constexpr TemplateLayer layers[] = {{"\"Steel\"", "45.0", "0.006"}, {"\"Coating\"", "0.25", "0.02"}};

// The comment above a key: what it is, its unit, a typical range.
std::string comment(const CaseKey& key) {
    std::string text = "# " + std::string(key.meaning);
    // Number and Points keys are expected to carry a quantity, since it is dereferenced here. A
    // fraction gets no unit, only the percent form.
    if (key.kind == KeyKind::Number && *key.quantity == Quantity::Fraction) {
        text += ".\n# A pure number, or \"<number> %\"";
    } else if (key.kind == KeyKind::Number) {
        text += ".\n# Unit: " + std::string(modelUnitOf(*key.quantity)) + ", or \"<number> <unit>\" with any unit of " +
                std::string(quantityName(*key.quantity));
    }
    if (key.kind == KeyKind::Points) {
        std::string firsts(pointFirstName(key));
        // Capitalises by ASCII arithmetic, so the name is expected to start with a lowercase
        // letter.
        firsts[0] = static_cast<char>(firsts[0] - 'a' + 'A');
        text += ".\n# " + firsts + "s in " + std::string(modelUnitOf(key.position)) + ", values in " +
                std::string(modelUnitOf(*key.quantity)) + "; either may be \"<number> <unit>\"";
    }
    // With no typical range nothing is added, and the comment still ends with a full stop.
    if (!key.typical.empty()) text += ". Typical: " + std::string(key.typical);
    return text + ".\n";
}

// With no dot, npos + 1 wraps to 0 and the whole path is kept: "pipe.bore" gives "bore", and
// "title" gives "title".
std::string_view lastName(std::string_view path) { return path.substr(path.find_last_of('.') + 1); }

std::string keyLine(const CaseKey& key, std::string_view value) {
    return comment(key) + std::string(lastName(key.path)) + " = " + std::string(value) + "\n";
}

// A key of the worked example, or one it leaves out, commented out.
std::string templateLine(const CaseKey& key) {
    // Optional keys are looked up first and written with "# " before the key, so they stay out of
    // the case.
    if (const auto optional = optionalExample.find(key.path); optional != optionalExample.end()) {
        return comment(key) + "# " + std::string(lastName(key.path)) + " = " + std::string(optional->second) + "\n";
    }
    // at() throws std::out_of_range for a key in neither map, so every key of caseKeys() that is
    // not optional needs a worked value.
    return keyLine(key, workedExample.at(key.path));
}

}  // namespace

std::string caseTemplate(std::string_view schemaPath) {
    // The schema line is kept as the very first line of the text.
    std::string out = "#:schema " + std::string(schemaPath) + "\n";
    out += "# A case of pelnar: the heat a fluid in a layered pipe exchanges with a medium\n"
           "# flowing across it. Run it with `pelnar FOLDER` or `pelnar FILE.toml`; check it\n"
           "# with `pelnar --check`. Every number is in the unit its comment names, or\n"
           "# written as a text with its own unit: bore = \"100 mm\".\n\n";
    // The keys outside any table come first, as TOML has them.
    for (const CaseKey& key : caseKeys()) {
        // In TOML a key written after a [table] header belongs to that table, so top-level keys
        // must come before every header.
        if (key.path.find('.') == std::string_view::npos) out += templateLine(key);
    }
    std::string_view table;
    bool layersWritten = false;
    for (const CaseKey& key : caseKeys()) {
        const auto dot = key.path.find_last_of('.');
        if (dot == std::string_view::npos) continue;
        const std::string_view keyTable = key.path.substr(0, dot);
        if (keyTable == "layers") {
            // Every layers key after the first is skipped, because the fixed entries write all
            // three fields themselves.
            if (layersWritten) continue;
            layersWritten = true;
            for (const TemplateLayer& layer : layers) {
                out += "\n# One layer of the wall, from the bore outward; repeat [[layers]] for each.\n[[layers]]\n";
                // caseKeyAt is dereferenced, so these three keys must be in the key table.
                out += keyLine(*caseKeyAt("layers.name"), layer.name);
                out += keyLine(*caseKeyAt("layers.conductivity"), layer.conductivity);
                out += keyLine(*caseKeyAt("layers.thickness"), layer.thickness);
            }
            // Marks layers as the current table, so the next key's table differs and gets its own
            // header.
            table = keyTable;
            continue;
        }
        // A change of table writes a header. The surroundings header is commented out so the case
        // keeps its default medium.
        if (keyTable != table && keyTable == "surroundings") {
            out += "\n# What surrounds the pipe; without this table, a medium flowing across it.\n"
                   "# Take the # off the table's name and the keys you give.\n# [surroundings]\n";
        } else if (keyTable != table) {
            out += "\n[" + std::string(keyTable) + "]\n";
        }
        table = keyTable;
        out += templateLine(key);
    }
    return out;
}

}  // namespace pelnar
