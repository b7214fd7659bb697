#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/case_file.h"

namespace pelnar {

// Reads the legacy input file the source names (pelnarin.txt of its folder,
// or the text it holds) exactly as a run reads it (its table protocol,
// repeat counts, null values, the headings it passes over), keeping each
// number's digits as written and where it stands. A read fault ends the run
// with the reader's report.
CaseData readLegacyCase(const InputSource& source);

// The case as a case file: every number with the digits it was written with
// (respelled only where TOML's number syntax asks it), its unit named in a
// comment.
std::string caseFileText(const CaseData& data, std::string_view convertedFrom);

// The case as a legacy input file, in the record layout the legacy reader
// expects, headings included: numbers written without a unit keep their
// digits; those a unit converted are written as the shortest text that
// reads back to the value the run uses. A name the legacy file cannot hold,
// or a key of the model's extensions (extensionKeysOf), ends the run with
// its report: nothing of the case is dropped.
std::string legacyInputText(const CaseData& data);

// The keys of a case that the legacy input file cannot hold: what surrounds
// the pipe, the medium's expansion coefficient, the fluid's viscosity table;
// in the order of the key table, empty for a case the legacy model runs.
std::vector<std::string> extensionKeysOf(const CaseData& data);

// A legacy real's text in TOML's number syntax, the same value: a point with
// a digit on each side, leading zeros of the whole part left out, the
// exponent written with "e".
std::string tomlNumberOf(std::string_view legacyText);

}  // namespace pelnar
