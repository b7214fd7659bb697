/*
 * Holds the one table of every key a case file may hold, each with its dotted path, kind of value,
 * quantity, description and typical range, and the names of the four kinds of surroundings.
 * Lookups go through that table by exact path, and the kind names map to SurroundingsKind by their
 * index. For a path found nowhere, nearestCaseKey splits off its last name, gathers the names
 * found under the same table, including the subtables' own names, and hands them to nearestName.
 * nearestName keeps the closest by edit distance, within a slip of about a third of the name.
 */
#include "cli/case_keys.h"

#include <algorithm>
#include <vector>

namespace pelnar {

namespace {

// Static for the whole run, so the pointers caseKeyAt returns and the span caseKeys returns stay
// valid. Paths are dotted: the part before the last dot is the table that holds the key. Only
// fluid.viscosity_table gives the extra last field, the quantity of each pair's first value.
constexpr CaseKey keys[] = {
    {"title", KeyKind::Text, std::nullopt, false, false, "a title for the case, shown nowhere in the results", ""},
    {"pipe.bore", KeyKind::Number, Quantity::Length, true, false, "inner diameter of the pipe", "0.01 to 1.5 m"},
    {"pipe.roughness", KeyKind::Number, Quantity::Length, true, false, "absolute roughness of the bore",
     "1.5e-6 m (drawn tubing) to 1e-3 m (concrete); commercial steel 4.5e-5 m"},
    {"pipe.length", KeyKind::Number, Quantity::Length, true, false, "length of the pipe", "10 to 100000 m"},
    {"pipe.angle", KeyKind::Number, Quantity::Angle, true, false,
     "angle between the pipe and the axis along which the ambient tables are given", "0 to 90 degree"},
    {"pipe.element_length", KeyKind::Number, Quantity::Length, true, false,
     "length of one element; the pipe is cut into length / element_length elements", "0.1 to 50 m"},
    {"layers.name", KeyKind::Name, std::nullopt, true, false, "name of the layer, at most 10 bytes", ""},
    {"layers.conductivity", KeyKind::Number, Quantity::Conductivity, true, false, "thermal conductivity of the layer",
     "0.02 (foam) to 400 (copper) W/(m K); steel 45"},
    {"layers.thickness", KeyKind::Number, Quantity::Length, true, false, "radial thickness of the layer",
     "0.001 to 0.2 m"},
    {"fluid.name", KeyKind::Name, std::nullopt, true, false, "name of the fluid in the pipe, at most 10 bytes", ""},
    {"fluid.density", KeyKind::Number, Quantity::Density, true, true, "density of the fluid", "1 (a gas) to 1500 kg/m3"},
    {"fluid.viscosity", KeyKind::Number, Quantity::Viscosity, false, false,
     "dynamic viscosity of the fluid, one for the whole pipe; or give viscosity_table",
     "1e-5 (a gas) to 1 (a heavy oil) Pa s; water 1e-3"},
    {"fluid.viscosity_table", KeyKind::Points, Quantity::Viscosity, false, false,
     "the dynamic viscosity of the fluid against its temperature, in place of viscosity: [temperature, viscosity] "
     "pairs, at least two, in rising temperature (the logarithm of the viscosity is interpolated between them)",
     "water 0.001 Pa s at 20 degC, 0.00047 at 60 degC", Quantity::Temperature},
    {"fluid.conductivity", KeyKind::Number, Quantity::Conductivity, true, false, "thermal conductivity of the fluid",
     "0.02 (a gas) to 0.7 (water) W/(m K)"},
    {"fluid.specific_heat", KeyKind::Number, Quantity::SpecificHeat, true, true, "specific heat capacity of the fluid",
     "1000 to 4200 J/(kg K); water 4180"},
    {"fluid.flow_rate", KeyKind::Number, Quantity::FlowRate, true, true, "volumetric flow rate of the fluid",
     "1e-4 to 2 m3/s"},
    {"medium.name", KeyKind::Name, std::nullopt, true, false, "name of the medium around the pipe, at most 10 bytes", ""},
    {"medium.density", KeyKind::Number, Quantity::Density, true, true, "density of the medium", "1.2 (air) to 1025 kg/m3"},
    {"medium.viscosity", KeyKind::Number, Quantity::Viscosity, true, false, "dynamic viscosity of the medium",
     "1.8e-5 (air) to 1.8e-3 (cold water) Pa s"},
    {"medium.conductivity", KeyKind::Number, Quantity::Conductivity, true, false, "thermal conductivity of the medium",
     "0.026 (air) to 0.6 (water) W/(m K)"},
    {"medium.specific_heat", KeyKind::Number, Quantity::SpecificHeat, true, true, "specific heat capacity of the medium",
     "1005 (air) to 4200 (water) J/(kg K)"},
    {"medium.expansion_coefficient", KeyKind::Number, Quantity::ExpansionCoefficient, false, false,
     "thermal expansion coefficient of the medium, which drives natural convection; required for still and "
     "mixed surroundings",
     "2.1e-4 (water at 20 degC) to 3.4e-3 (air at 20 degC) 1/K"},
    {"inlet_temperature", KeyKind::Number, Quantity::Temperature, true, true, "temperature of the fluid at the inlet",
     "0 to 300 degC"},
    {"ambient.temperature.degree", KeyKind::Degree, std::nullopt, true, false,
     "degree of the polynomial fitted to the ambient temperature points, below their number", "0 to 3"},
    {"ambient.temperature.points", KeyKind::Points, Quantity::Temperature, true, false,
     "the temperature of the medium along the tables' axis: [position, temperature] pairs, reaching the pipe's "
     "far end (length x cos(angle))",
     "temperatures -40 to 40 degC"},
    {"ambient.velocity.degree", KeyKind::Degree, std::nullopt, true, false,
     "degree of the polynomial fitted to the ambient velocity points, below their number", "0 to 3"},
    {"ambient.velocity.points", KeyKind::Points, Quantity::Velocity, true, false,
     "the velocity of the medium across the pipe along the tables' axis: [position, velocity] pairs, reaching "
     "the pipe's far end, positive everywhere",
     "0.1 to 20 m/s"},
    {"surroundings.kind", KeyKind::Text, std::nullopt, false, false,
     "what surrounds the pipe: \"flowing\" (a medium flowing across it, the default), \"still\" (a still "
     "medium: natural convection), \"mixed\" (a flowing medium, with natural convection too) or \"buried\" (the "
     "soil, below a ground surface whose temperature the ambient temperature points give)",
     ""},
    {"surroundings.emissivity", KeyKind::Number, Quantity::Fraction, false, false,
     "emissivity of the pipe's outer surface, for the heat it radiates (0, the default: none); not for a buried "
     "pipe",
     "0.1 (bare aluminium) to 0.95 (paint, polyethylene)"},
    {"surroundings.depth", KeyKind::Number, Quantity::Length, false, false,
     "depth of the pipe's axis below the ground surface; required for a buried pipe, and for no other", "0.6 to 3 m"},
    {"surroundings.soil_conductivity", KeyKind::Number, Quantity::Conductivity, false, false,
     "thermal conductivity of the soil around a buried pipe; required for it, and for no other",
     "0.3 (dry sand) to 2.5 (wet clay) W/(m K)"},
};

// A kind's index here is its SurroundingsKind value, both ways: surroundingsKindName indexes by
// the enum and surroundingsKindNamed casts the index back, so this order must follow the enum's.
constexpr std::string_view kindNames[] = {"flowing", "still", "mixed", "buried"};

// Everything before the last dot, so "ambient.temperature.points" gives "ambient.temperature" and
// "title" gives an empty view.
std::string_view tableOf(std::string_view path) {
    const auto dot = path.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : path.substr(0, dot);
}

// Levenshtein distance kept in a single row: before row[j] is overwritten, it still holds the
// previous row's value, and diagonal carries that row's value at j-1. For example, "temprature"
// against "temperature" gives 1, one insertion.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    // After the last row, the last cell is the distance between the whole of a and the whole of b.
    return row[b.size()];
}

}  // namespace

std::span<const CaseKey> caseKeys() { return keys; }

std::string_view pointFirstName(const CaseKey& key) {
    // A pair's first value is called "position" when it is a length; otherwise it takes its
    // quantity's name, as for the viscosity table's temperatures.
    return key.position == Quantity::Length ? "position" : quantityName(key.position);
}

std::span<const std::string_view> surroundingsKindNames() { return kindNames; }

// No check on range: the value indexes kindNames directly.
std::string_view surroundingsKindName(SurroundingsKind kind) { return kindNames[static_cast<std::size_t>(kind)]; }

std::optional<SurroundingsKind> surroundingsKindNamed(std::string_view name) {
    for (std::size_t k = 0; k < std::size(kindNames); ++k) {
        if (kindNames[k] == name) return static_cast<SurroundingsKind>(k);
    }
    return std::nullopt;
}

// A linear search that compares the whole path, so a table's own name such as "pipe" finds
// nothing.
const CaseKey* caseKeyAt(std::string_view path) {
    for (const CaseKey& key : keys) {
        if (key.path == path) return &key;
    }
    return nullptr;
}

std::optional<std::string_view> nearestName(std::string_view name, std::span<const std::string_view> candidates) {
    std::optional<std::string_view> nearest;
    std::size_t best = 0;
    for (const std::string_view candidate : candidates) {
        const std::size_t distance = editDistance(name, candidate);
        // A slip of a character or two in a name, not a different word.
        const std::size_t allowed = std::max<std::size_t>(1, std::min(name.size(), candidate.size()) / 3);
        // An exact match (distance 0) is never suggested. A tie keeps the earlier candidate, since
        // only a strictly smaller distance replaces it. With "emisivity" against "emissivity", the
        // distance is 1 and the allowance is 9 / 3 = 3, so it is taken. With "depht" against
        // "depth", the distance is 2 but the allowance is only 1, so it is passed over.
        if (distance == 0 || distance > allowed || (nearest && distance >= best)) continue;
        nearest = candidate;
        best = distance;
    }
    return nearest;
}

std::optional<std::string> nearestCaseKey(std::string_view path) {
    const std::string_view table = tableOf(path);
    // The last name of the path, after its table and the dot; the whole path where it has no
    // table.
    const std::string_view name = path.substr(table.empty() ? 0 : table.size() + 1);
    // The names under the same table, and the tables themselves.
    std::vector<std::string_view> candidates;
    for (const CaseKey& key : keys) {
        std::string_view candidate = key.path;
        // Walks up each key's path one table at a time. From "ambient.temperature.points", a path
        // under "ambient" adds "temperature", and a top-level path adds "ambient". The same name
        // can be added more than once, which does not change the result.
        while (!candidate.empty()) {
            if (tableOf(candidate) == table) candidates.push_back(candidate.substr(table.empty() ? 0 : table.size() + 1));
            candidate = tableOf(candidate);
        }
    }
    const auto nearest = nearestName(name, candidates);
    if (!nearest) return std::nullopt;
    // Puts the table back in front of the suggested name, so "ambient.temprature" becomes
    // "ambient.temperature".
    return table.empty() ? std::string(*nearest) : std::string(table) + "." + std::string(*nearest);
}

}  // namespace pelnar
