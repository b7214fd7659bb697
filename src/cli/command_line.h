#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/solve.h"
#include "cli/sweep.h"

namespace pelnar {

// What the arguments ask for: a case and how to run it.
struct CaseOptions {
    std::optional<std::string> place;   // CASE as typed: a folder, or the path of its case file or pelnarin.txt
    bool check = false;                 // --check: the account, no file written
    bool quiet = false;                 // -q: no summary
    bool strict = false;                // --strict: a likely mistake in the input writes nothing
    std::optional<std::string> csv;     // --csv FILE ("-": standard output)
    std::optional<std::string> plot;    // --plot FILE ("-": standard output)
    std::optional<std::string> report;  // --report FILE ("-": standard output)
};
// pelnar new FOLDER: a case file to start from.
struct NewCase {
    std::string folder;
};
// pelnar convert FILE [-o OUT]: the case in the other form.
struct ConvertCase {
    std::string file;
    std::optional<std::string> out;  // standard output when none, or "-"
};
struct ShowHelp {
    std::string text;  // the help of pelnar, or of the command it was asked of
};
struct ShowVersion {};
struct UsageError {
    std::string message;  // what is wrong, without "pelnar: "
};
using Command =
    std::variant<CaseOptions, NewCase, ConvertCase, SweepCommand, SolveCommand, ShowHelp, ShowVersion, UsageError>;

// The arguments, parsed; argv[0] is the program. "--" ends the options.
Command parseCommandLine(int argc, const char* const* argv);

// The text of --help, every line within 80 columns.
std::string helpText();

// pelnar run with arguments: the whole process, returning its exit status.
int runCommandLine(int argc, const char* const* argv);

}  // namespace pelnar
