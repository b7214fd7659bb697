#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/run_end.h"

namespace pelnar {

// The two kinds of input a case can have.
enum class CaseKind {
    Legacy,    // pelnarin.txt, read as the run without arguments reads it
    CaseFile,  // a TOML case file, NAME.toml
};

inline constexpr std::string_view defaultCaseFileName = "case.toml";

// Where a case is: its folder, its input file and the results file beside
// it, as the user named them.
struct CasePlace {
    CaseKind kind = CaseKind::Legacy;
    std::string folder;
    std::string inputPath;
    std::string resultsPath;
};

// A file of a folder, named as the folder was typed.
std::string inFolder(const std::string& folder, std::string_view name);

// The results file of a case file NAME.toml: NAME.pelnarout.txt beside it,
// so that several case files can share a folder; a legacy input's is
// pelnarout.txt, as it always was.
std::string resultsNameOf(CaseKind kind, std::string_view inputName);

// The case a CASE argument names (none: the current folder): a folder
// holding case.toml or pelnarin.txt, or the path of either kind of file.
// What is wrong ends the run with its report and status: a folder or a file
// that is not there (1), a folder holding both (2), an input that is not
// text pelnar can read (1).
std::variant<CasePlace, RunEnd> placeOf(const std::optional<std::string>& typed);

// The whole text of a case's input file; one that cannot be read ends the
// run with "pelnar: cannot read FILE: <reason>".
std::string readCaseText(const std::string& path);

}  // namespace pelnar
