#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/case_file.h"
#include "cli/case_place.h"
#include "cli/units.h"

namespace pelnar {

// A key a study varies: a number of the case, a polynomial degree, or an
// ambient table as a whole (its values times a factor, or plus an offset).
enum class StudyKeyKind { Number, Degree, TableScale, TableOffset };

struct StudyKey {
    std::string path;  // as the user named it: "layers.2.thickness"
    StudyKeyKind kind = StudyKeyKind::Number;
    // The quantity of its values: a number's; a temperature difference for
    // an offset of the temperatures, a velocity for one of the velocities.
    // None for a degree or a factor, which take no unit.
    std::optional<Quantity> quantity;
    std::size_t layer = 0;  // of a layer's key, counted from 0
};

// A study's mistake on the command line: what is wrong, without "pelnar: ".
struct StudyUsageError {
    std::string message;
};

// The key `typed` names in `data`. A key that is not a number, a degree or
// a table's factor or offset, a layer that the case does not have, or a
// key that does not exist is refused (StudyUsageError), with the nearest
// known key where one is near.
StudyKey studyKeyOf(std::string_view typed, const CaseData& data);

// The key's unit as the study's table and answers give its values: the
// model's unit of its quantity, "1" for a factor and a degree.
std::string_view siUnitOf(const StudyKey& key);

// A case's text and what it holds.
struct StudyCase {
    CasePlace place;
    std::string text;
    CaseData data;
};

// Reads the case at `place` whole: its text, and its values with where each
// stands in the text. A fault of the input ends the run with its report.
StudyCase readStudyCase(const CasePlace& place);

// A change of the case's text: the bytes of `span` become `text`.
struct TextChange {
    TextSpan span;
    std::string text;
};

// The changes that give `key` the value `value` (in its SI unit) in the
// case's text. A value the key's text cannot take (a table value times a
// factor beyond the range of a double) ends the case with a report
// (RunEnd, status 1).
std::vector<TextChange> changesFor(const StudyCase& study, const StudyKey& key, double value);

// Whether `key` can be changed in the case's text: every value it changes
// stands in the text on its own (not a null value or one of a repeat
// count of the legacy file). Refused with a StudyUsageError otherwise.
void checkChangeable(const StudyCase& study, const StudyKey& key);

// The text with the changes made (spans not overlapping, in any order).
std::string withChanges(std::string_view text, std::vector<TextChange> changes);

// The value a key has in the case, in its SI unit: the number, the degree,
// 1 for a factor and 0 for an offset.
double currentValue(const StudyCase& study, const StudyKey& key);

}  // namespace pelnar
