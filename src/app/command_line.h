#pragma once

#include <optional>
#include <string>
#include <variant>

namespace pelnar {

// What the arguments ask for.
struct CaseOptions {
    std::optional<std::string> folder;  // the case folder as typed; the current one when none
    bool check = false;                 // --check: the account, no file written
    bool quiet = false;                 // -q: no summary
    std::optional<std::string> csv;     // --csv FILE ("-": standard output)
    std::optional<std::string> plot;    // --plot FILE.svg
    std::optional<std::string> report;  // --report FILE.html
};
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string message;  // what is wrong, without "pelnar: "
};
using Command = std::variant<CaseOptions, ShowHelp, ShowVersion, UsageError>;

// The arguments, parsed; argv[0] is the program.
Command parseCommandLine(int argc, const char* const* argv);

// The text of --help.
std::string helpText();

// pelnar run with arguments: the whole process, returning its exit status.
int runCommandLine(int argc, const char* const* argv);

}  // namespace pelnar
