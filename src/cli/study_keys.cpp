/*
 * Resolves a key typed on the command line against a case's data and turns a new value for it into
 * text edits of the case. studyKeyOf checks the whole-table ambient keys first, then takes out any
 * layer index and looks up the case key, refusing with a StudyUsageError any key that is unknown,
 * absent from the case, out of range or not a number. changesFor, checkChangeable and currentValue
 * take the StudyKey it returns and reach the number through numberAt, which relies on studyKeyOf
 * having refused keys the case lacks. The edits replace the spans where the case text holds each
 * number, and withChanges splices them in by position.
 */
#include "cli/study_keys.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/input_file.h"
#include "cli/case_convert.h"
#include "cli/case_keys.h"
#include "io/number_text.h"
#include "runtime/run_end.h"

namespace pelnar {

namespace {

// A key with no number of its own in the case: it changes every point of an ambient table, by an
// offset or, with no quantity, by a plain factor.
struct TableKey {
    std::string_view path;
    StudyKeyKind kind;
    std::optional<Quantity> quantity;
};
// The ambient tables, varied as a whole.
constexpr TableKey tableKeys[] = {
    {"ambient.temperature.offset", StudyKeyKind::TableOffset, Quantity::TemperatureDifference},
    {"ambient.velocity.scale", StudyKeyKind::TableScale, std::nullopt},
};

[[noreturn]] void refuse(std::string message) { throw StudyUsageError{std::move(message)}; }

// "layers.2.thickness": the layer's index taken out ("layers.thickness") and
// given, counted from 1; none where the path names no layer's key.
struct LayerPath {
    std::string keyPath;
    std::optional<std::size_t> index;
};

// Example: "layers.02.thickness" gives keyPath "layers.thickness" and index 2. A path with no
// second dot, a non-digit index or more than six digits comes back unchanged with no index, so
// std::stoul only ever sees up to six digits.
LayerPath layerPathOf(std::string_view typed) {
    constexpr std::string_view prefix = "layers.";
    if (!typed.starts_with(prefix)) return {std::string(typed), std::nullopt};
    const std::string_view rest = typed.substr(prefix.size());
    const auto dot = rest.find('.');
    const std::string_view index = rest.substr(0, dot);
    if (dot == std::string_view::npos || index.empty() ||
        !std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; }) || index.size() > 6) {
        return {std::string(typed), std::nullopt};
    }
    return {std::string(prefix) + std::string(rest.substr(dot + 1)), std::stoul(std::string(index))};
}

std::string layerKeyNamed(std::string_view keyPath, std::size_t index) {
    // The substring after "layers" keeps its leading dot: ("layers.thickness", 3) gives
    // "layers.3.thickness".
    return "layers." + std::to_string(index) + std::string(keyPath.substr(std::string_view("layers").size()));
}

// A table key is offered only when everything before the last dot matches, e.g.
// "ambient.velocity.scal" against "ambient.velocity.scale". Because the prefixes are then equal,
// the dot position taken from the table key also splits the typed path. Otherwise the nearest case
// key is suggested, with the typed layer index put back in.
[[noreturn]] void refuseUnknown(std::string_view typed, const LayerPath& path) {
    std::string message = "unknown key " + std::string(typed);
    std::optional<std::string> nearest;
    for (const TableKey& key : tableKeys) {
        const auto dot = key.path.find_last_of('.');
        if (path.keyPath.substr(0, path.keyPath.find_last_of('.')) != key.path.substr(0, dot)) continue;
        const std::string_view name = std::string_view(path.keyPath).substr(dot + 1);
        const std::string_view candidate = key.path.substr(dot + 1);
        if (nearestName(name, {&candidate, 1})) nearest = std::string(key.path);
    }
    if (!nearest) nearest = nearestCaseKey(path.keyPath);
    if (nearest && path.index && nearest->starts_with("layers.")) nearest = layerKeyNamed(*nearest, *path.index);
    if (nearest) message += ": did you mean " + *nearest + "?";
    refuse(message);
}

const CaseNumber* optionalNumber(const std::optional<CaseNumber>& number) { return number ? &*number : nullptr; }

// The number at a key of the case; none where the case does not give it (a
// key of a table it leaves out, the one viscosity beside a table).
const CaseNumber* numberIn(const CaseData& data, std::string_view keyPath, std::size_t layer) {
    const CaseSurroundings* surroundings = data.surroundings ? &*data.surroundings : nullptr;
    const std::pair<std::string_view, const CaseNumber*> numbers[] = {
        {"pipe.bore", &data.bore},
        {"pipe.roughness", &data.roughness},
        {"pipe.length", &data.length},
        {"pipe.angle", &data.angle},
        {"pipe.element_length", &data.elementLength},
        {"fluid.density", &data.fluid.density},
        {"fluid.viscosity", data.fluid.viscosityTable.empty() ? &data.fluid.viscosity : nullptr},
        {"fluid.conductivity", &data.fluid.conductivity},
        {"fluid.specific_heat", &data.fluid.specificHeat},
        {"fluid.flow_rate", &data.fluid.flowRate},
        {"medium.density", &data.medium.density},
        {"medium.viscosity", &data.medium.viscosity},
        {"medium.conductivity", &data.medium.conductivity},
        {"medium.specific_heat", &data.medium.specificHeat},
        {"medium.expansion_coefficient", optionalNumber(data.medium.expansionCoefficient)},
        {"inlet_temperature", &data.inletTemperature},
        {"surroundings.emissivity", surroundings ? optionalNumber(surroundings->emissivity) : nullptr},
        {"surroundings.depth", surroundings ? optionalNumber(surroundings->depth) : nullptr},
        {"surroundings.soil_conductivity", surroundings ? optionalNumber(surroundings->soilConductivity) : nullptr},
    };
    if (keyPath == "layers.conductivity") return &data.layers[layer].conductivity;
    if (keyPath == "layers.thickness") return &data.layers[layer].thickness;
    if (keyPath.starts_with("medium.") && !data.hasMedium) return nullptr;
    for (const auto& [path, number] : numbers) {
        if (path == keyPath) return number;
    }
    throw std::logic_error("a number key without a place in the case");
}

// The number at a key the case gives (studyKeyOf has refused any other).
const CaseNumber& numberAt(const CaseData& data, std::string_view keyPath, std::size_t layer) {
    const CaseNumber* number = numberIn(data, keyPath, layer);
    if (number == nullptr) throw std::logic_error("a number key the case does not give");
    return *number;
}

// Whether the case has the ambient table a key of it names.
bool hasTableOf(const CaseData& data, std::string_view path) {
    // Only the velocity table can be absent; every other path counts as present.
    return !path.starts_with("ambient.velocity") || data.hasVelocity;
}

[[noreturn]] void refuseAbsent(std::string_view typed) {
    refuse(std::string(typed) + " is not in the case: a study varies only a value the case gives");
}

const CaseTable& tableAt(const CaseData& data, std::string_view path) {
    // Any path not under ambient.temperature is taken to mean the velocity table.
    return path.starts_with("ambient.temperature") ? data.temperature : data.velocity;
}

// A number's text in the case's own form, the shortest that reads back to
// the value.
std::string numberText(CaseKind kind, double value) {
    const std::string text = shortestText(value);
    return kind == CaseKind::CaseFile ? tomlNumberOf(text) : text;
}

// A table value changed by a factor or an offset, where the result is a
// double; the case ends with a report otherwise.
double changedTableValue(const StudyKey& key, double old, double change, std::size_t point) {
    // For a scale, |old| * |change| <= DBL_MAX is tested as a division so the test itself cannot
    // overflow: old 1e300 with factor 1e10 fails. For an offset, |old| + |change| <= DBL_MAX
    // bounds the sum whatever the signs are.
    const bool fits = key.kind == StudyKeyKind::TableScale
                          ? change == 0.0 || std::abs(old) <= DBL_MAX / std::abs(change)
                          : std::abs(old) <= DBL_MAX - std::abs(change);
    if (!fits) {
        // The point is counted from 1 in the report.
        throw RunEnd{runTimeErrorStatus, "pelnar: " + key.path + " " + shortestText(change) + ": the value of point " +
                                             std::to_string(point + 1) + " would lie beyond the range of a number\n"};
    }
    return key.kind == StudyKeyKind::TableScale ? old * change : old + change;
}

}  // namespace

StudyKey studyKeyOf(std::string_view typed, const CaseData& data) {
    // Table keys come first because they are not case keys, and caseKeyAt would not find them.
    for (const TableKey& key : tableKeys) {
        if (key.path != typed) continue;
        if (!hasTableOf(data, typed)) refuseAbsent(typed);
        return {std::string(typed), key.kind, key.quantity, 0};
    }
    const LayerPath path = layerPathOf(typed);
    const CaseKey* key = caseKeyAt(path.keyPath);
    if (key == nullptr) refuseUnknown(typed, path);
    const bool layerKey = path.keyPath.starts_with("layers.");
    if (layerKey && !path.index) {
        refuse(std::string(typed) + " names no layer: write layers.1" + path.keyPath.substr(6) + " for the first (the case has " +
               std::to_string(data.layers.size()) + (data.layers.size() == 1 ? " layer)" : " layers)"));
    }
    // Example: with 2 layers, "layers.0.thickness" and "layers.3.thickness" are both refused here.
    if (layerKey && (*path.index == 0 || *path.index > data.layers.size())) {
        refuse(std::string(typed) + ": the case has " + std::to_string(data.layers.size()) +
               (data.layers.size() == 1 ? " layer" : " layers") + ", counted from 1");
    }
    switch (key->kind) {
    case KeyKind::Number:
        // The layer is kept counted from 0, so "layers.1.thickness" has layer 0 and is named back
        // as "layers.1.thickness".
        if (numberIn(data, path.keyPath, layerKey ? *path.index - 1 : 0) == nullptr) refuseAbsent(typed);
        // Named as the table names it, whatever zeros led the layer's index.
        return {layerKey ? layerKeyNamed(path.keyPath, *path.index) : std::string(typed), StudyKeyKind::Number,
                key->quantity, layerKey ? *path.index - 1 : 0};
    case KeyKind::Degree:
        if (!hasTableOf(data, typed)) refuseAbsent(typed);
        return {std::string(typed), StudyKeyKind::Degree, std::nullopt, 0};
    case KeyKind::Points:
        // Only the ambient tables have a whole-table key; any other table cannot be varied at all.
        if (!typed.starts_with("ambient.")) refuse(std::string(typed) + " is a table, not a number");
        refuse(std::string(typed) + " is a table: vary it as a whole by ambient.velocity.scale (a factor) or "
                                    "ambient.temperature.offset (a temperature difference)");
    case KeyKind::Text: refuse(std::string(typed) + " is a text, not a number");
    // A Name falls out of the switch into the refusal below, so every path through this function
    // either returns a key or throws.
    case KeyKind::Name: break;
    }
    refuse(std::string(typed) + " is a name, not a number");
}

// Keys without a quantity, such as the velocity scale, are reported with the unit "1".
std::string_view siUnitOf(const StudyKey& key) { return key.quantity ? modelUnitOf(*key.quantity) : "1"; }

StudyCase readStudyCase(const CasePlace& place) {
    StudyCase study{place, readCaseText(place.inputPath), {}};
    // A case file goes through its own reader, which keeps the spans of its numbers; any other
    // case is read by the legacy reader from an InputSource holding the same text.
    if (place.kind == CaseKind::CaseFile) {
        study.data = readCaseFile(study.text, place.inputPath);
    } else {
        InputSource source;
        source.text = study.text;
        study.data = readLegacyCase(source);
    }
    return study;
}

// Each change dereferences a span, so checkChangeable must have passed for this key first. A
// Degree value is cast to std::int32_t, which drops any fraction, and a table key yields one
// change for each point.
std::vector<TextChange> changesFor(const StudyCase& study, const StudyKey& key, double value) {
    const CaseKind kind = study.place.kind;
    switch (key.kind) {
    case StudyKeyKind::Number: {
        const CaseNumber& number = numberAt(study.data, layerPathOf(key.path).keyPath, key.layer);
        return {{*number.span, numberText(kind, value)}};
    }
    case StudyKeyKind::Degree: {
        const CaseTable& table = tableAt(study.data, key.path);
        return {{*table.degreeSpan, std::to_string(static_cast<std::int32_t>(value))}};
    }
    case StudyKeyKind::TableScale:
    case StudyKeyKind::TableOffset: break;
    }
    std::vector<TextChange> changes;
    const CaseTable& table = tableAt(study.data, key.path);
    for (std::size_t k = 0; k < table.points.size(); ++k) {
        const CaseNumber& point = table.points[k].value;
        changes.push_back({*point.span, numberText(kind, changedTableValue(key, point.value, value, k))});
    }
    return changes;
}

// Refuses a key whose number has no span in the text, such as a null value or part of a repeat
// count r*c, since changesFor could not place an edit there. For a table key, every point must
// have a span.
void checkChangeable(const StudyCase& study, const StudyKey& key) {
    const auto refuseUnplaced = [&] {
        refuse(key.path + " has no value of its own in " + study.place.inputPath +
               " (a null value, or one of a repeat count r*c): write its value out to vary it");
    };
    switch (key.kind) {
    case StudyKeyKind::Number:
        if (!numberAt(study.data, layerPathOf(key.path).keyPath, key.layer).span) refuseUnplaced();
        return;
    case StudyKeyKind::Degree:
        if (!tableAt(study.data, key.path).degreeSpan) refuseUnplaced();
        return;
    case StudyKeyKind::TableScale:
    case StudyKeyKind::TableOffset: break;
    }
    for (const CasePoint& point : tableAt(study.data, key.path).points) {
        if (!point.value.span) refuseUnplaced();
    }
}

// Edits are applied in order of their start, copying the text between them unchanged; they must
// not overlap. Example: "a=1 b=2" with the span [2,3) replaced by "5" gives "a=5 b=2".
std::string withChanges(std::string_view text, std::vector<TextChange> changes) {
    std::sort(changes.begin(), changes.end(),
              [](const TextChange& a, const TextChange& b) { return a.span.begin < b.span.begin; });
    std::string out;
    std::size_t at = 0;
    for (const TextChange& change : changes) {
        out.append(text.substr(at, change.span.begin - at));
        out += change.text;
        at = change.span.end;
    }
    out.append(text.substr(at));
    return out;
}

// For table keys, this gives the value that leaves the table as read: a factor of 1 or an offset
// of 0.
double currentValue(const StudyCase& study, const StudyKey& key) {
    switch (key.kind) {
    case StudyKeyKind::Number: return numberAt(study.data, layerPathOf(key.path).keyPath, key.layer).value;
    case StudyKeyKind::Degree: return tableAt(study.data, key.path).degree;
    case StudyKeyKind::TableScale: return 1.0;
    case StudyKeyKind::TableOffset: return 0.0;
    }
    return 0.0;
}

}  // namespace pelnar
