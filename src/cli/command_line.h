#pragma once

#include <optional>
#include <string>
#include <variant>

namespace pelnar {

// What the arguments ask for: a case and how to run it.
struct CaseOptions {
    std::optional<std::string> place;   // CASE as typed: a folder, or a path ending in pelnarin.txt
    bool check = false;                 // --check: the account, no file written
    bool quiet = false;                 // -q: no summary
    bool strict = false;                // --strict: a likely mistake in the input writes nothing
    std::optional<std::string> csv;     // --csv FILE ("-": standard output)
    std::optional<std::string> plot;    // --plot FILE ("-": standard output)
    std::optional<std::string> report;  // --report FILE ("-": standard output)
};
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string message;  // what is wrong, without "pelnar: "
};
using Command = std::variant<CaseOptions, ShowHelp, ShowVersion, UsageError>;

// The arguments, parsed; argv[0] is the program. "--" ends the options.
Command parseCommandLine(int argc, const char* const* argv);

// The text of --help, every line within 80 columns.
std::string helpText();

// pelnar run with arguments: the whole process, returning its exit status.
int runCommandLine(int argc, const char* const* argv);

}  // namespace pelnar
