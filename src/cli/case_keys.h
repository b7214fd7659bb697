#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/units.h"
#include "model/run_state.h"

namespace pelnar {

// The keys of a case file, named once: the reader, the template of `pelnar
// new`, the converter and the schema's test all take them from here.

enum class KeyKind {
    Number,  // a number in the model's unit, or "<number> <unit>"
    Degree,  // a whole number
    Name,    // a text of at most 10 bytes
    Text,    // a text of any length
    Points,  // [[position, value], ...]: a position along the pipe, or another quantity
};

struct CaseKey {
    std::string_view path;  // dotted, "layers.thickness" for the key of every layer
    KeyKind kind;
    std::optional<Quantity> quantity;  // of a number, or of a point's value
    bool required;
    bool singlePrecision;  // the model keeps the number in single precision
    std::string_view meaning;  // what it is, for the template and the schema
    std::string_view typical;  // a typical range, in the model's unit
    // Of points: what the first of each pair is; a position along the
    // tables' axis but where a key says otherwise.
    Quantity position = Quantity::Length;
};

// Every key, in the order of the template; the tables are their keys'
// prefixes: pipe, layers (an array of tables), fluid, medium,
// ambient.temperature, ambient.velocity, surroundings. `required` is true of
// the keys every case has, once its table is there.
std::span<const CaseKey> caseKeys();

// The key at `path` (an array item's index left out: "layers.thickness"), if
// there is one.
const CaseKey* caseKeyAt(std::string_view path);

// The known key nearest to `path` among those under the same table, when one
// is near enough to be a likely misspelling ("fluid.specific_hea" gives
// "fluid.specific_heat").
std::optional<std::string> nearestCaseKey(std::string_view path);

// Of `candidates`, the one nearest to `name`, when it is near enough to be a
// likely misspelling of it.
std::optional<std::string_view> nearestName(std::string_view name, std::span<const std::string_view> candidates);

// The first of a key's pairs as messages and comments name it: "position"
// for a length along the tables' axis, the quantity's name otherwise.
std::string_view pointFirstName(const CaseKey& key);

// What surrounds the pipe, as surroundings.kind names it, and back.
std::span<const std::string_view> surroundingsKindNames();
std::string_view surroundingsKindName(SurroundingsKind kind);
std::optional<SurroundingsKind> surroundingsKindNamed(std::string_view name);

// The longest name the model holds, in bytes.
inline constexpr std::size_t nameBytes = 10;

}  // namespace pelnar
