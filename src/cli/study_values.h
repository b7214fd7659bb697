#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/study_keys.h"

namespace pelnar {

// The most cases one study runs.
inline constexpr std::size_t mostStudyCases = 1000000;

// A decimal number ("0.02", "-5", "1e-3", "+7"), blanks around it
// ignored; none for any other text, or one beyond the range of a double.
std::optional<double> plainNumber(std::string_view text);

// One value of a key as typed: its value in the key's SI unit, and the unit
// it was typed in (empty for a number in the SI unit).
struct TypedValue {
    double value = 0.0;
    std::string unit;
};

// A value of `key`: a number in its SI unit, or "<number> <unit>" converted
// to it (a temperature as absolute, an offset of the temperatures as a
// difference: "9 degF" is 5 K). A degree is a whole number, a factor a
// plain number. What is wrong is refused (StudyUsageError).
TypedValue studyValueOf(std::string_view typed, const StudyKey& key);

// The values of --vary KEY=VALUES: a list "a,b,c", or a range
// "START:STOP:COUNT" of COUNT values evenly spaced from START to STOP, both
// included (START and STOP each with a unit or none, COUNT at least 2).
std::vector<double> studyValuesOf(std::string_view typed, const StudyKey& key);

// A range LO:HI of a key (for the solver): both ends, LO < HI.
struct StudyRange {
    TypedValue low;
    TypedValue high;
};
StudyRange studyRangeOf(std::string_view typed, const StudyKey& key);

// `value` (in the key's SI unit) in `unit`, where that is another unit of the
// key's quantity; empty otherwise.
std::optional<double> inUnit(double value, const StudyKey& key, std::string_view unit);

}  // namespace pelnar
