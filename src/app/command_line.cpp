/*
 * Turns pelnar's arguments into one of four commands with CLI11, then into an exit status. Help
 * and version are printed, a usage error goes to standard error, and a case is run in its folder.
 * For a case, runCaseFolder checks that the input exists and resolves every output path against
 * the folder pelnar started in. Unless --check is given, it refuses colliding or unwritable
 * targets. Only then does it change into the case folder, so relative paths keep their meaning.
 * The run goes inside runProcess as checkCase or runCaseWithOutputs, which rethrow a caught RunEnd
 * with the quoted input line of a read report.
 */
#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/input_file.h"
#include "app/outputs.h"
#include "app/run_account.h"
#include "app/process.h"
#include "app/results_file.h"
#include "app/run_sequence.h"
#include "io/number_text.h"
#include "runtime/raw_output.h"
#include "runtime/output_set.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

#ifndef PELNAR_VERSION
#error "PELNAR_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace pelnar {

namespace {

constexpr std::string_view description =
    "pelnar computes the heat exchanged between a fluid flowing in a straight, layered pipe and a medium\n"
    "flowing across it. Run without arguments, it reads pelnarin.txt in the current folder and writes\n"
    "pelnarout.txt there, exactly as it always has; arguments open the options below.\n";

constexpr std::string_view footer =
    "Exit statuses:\n"
    "  0  success: the results file was written (with --check: the run would end normally);\n"
    "     also --help and --version\n"
    "  1  a run-time error report: the input cannot be read, a file cannot be written, memory ran out,\n"
    "     or an arithmetic fault\n"
    "  2  a command-line usage error\n"
    "  3  the input was rejected by the model (a message and \"Stop - Program terminated.\")\n"
    "\n"
    "Documentation: README.md, docs/input-and-results.md (the input file, the results file and every\n"
    "message) and docs/architecture.md, in pelnar's source folder.\n";

// The lengths of a line of the input shown with a read report.
constexpr std::size_t shownLineLength = 70;

// Holds the CLI11 app and the variables its options fill. The string options fill plain strings,
// and parseCommandLine tells given from absent by app.count. A fresh Parser is built for each
// parse and for helpText, so the help comes from the same options.
struct Parser {
    CLI::App app{std::string(description), "pelnar"};
    CaseOptions options;
    std::string folder;
    std::string csv;
    std::string plot;
    std::string report;

    Parser() {
        app.set_help_flag("-h,--help", "Show this help and end");
        app.set_version_flag("--version", "pelnar " PELNAR_VERSION, "Show the version and end");
        app.add_option("CASE", folder,
                       "A folder holding pelnarin.txt; the run happens there, as a run\n"
                       "without arguments in that folder would (default: the current one)");
        app.add_flag("--check", options.check,
                     "Read and compute everything a run would, write no file, and give\n"
                     "an account of the input as read, the derived figures, warnings\n"
                     "and how the run would end");
        app.add_flag("-q,--quiet", options.quiet, "No summary on standard output after a run");
        app.add_option("--csv", csv,
                       "Also write the nodes as a CSV table to FILE (\"-\": standard output):\n"
                       "location, ambient temperature and velocity, coefficient, fluid\n"
                       "temperature, heat to the medium");
        app.add_option("--plot", plot,
                       "Also write the temperature and coefficient profiles to FILE.svg\n"
                       "(\"-\": standard output)");
        app.add_option("--report", report,
                       "Also write a calculation sheet to FILE.html: the input as read, the\n"
                       "figures and warnings of --check, the results, the plot, the nodes\n"
                       "(\"-\": standard output; one file at most goes there, and the\n"
                       "summary or a stop then goes to standard error)");
        app.get_formatter()->column_width(18);
        app.footer(std::string(footer));
        // Unknown options and a second positional argument stay in remaining() instead of raising
        // a parse error, so leftOver can word them.
        app.allow_extras();
    }
};

// What is left over after parsing: an option the program does not know, or
// a second folder.
UsageError leftOver(const std::vector<std::string>& rest) {
    // Called only with a non-empty rest. A lone "-" has length one, so it is named as a second
    // case folder, not an unknown option.
    const std::string& first = rest.front();
    if (first.size() > 1 && first.front() == '-') return {"unknown option " + first};
    return {"a second case folder: " + first};
}

UsageError usageErrorOf(const CLI::ParseError& error) {
    std::string what = error.what();
    // For a missing value, the option's name is the error text up to its first colon; with no
    // colon, the whole text is kept.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return {"option " + what.substr(0, what.find(':')) + " needs a value"};
    }
    if (!what.empty()) what.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(what.front())));
    return {what};
}

// Standard output takes one output at most.
std::optional<UsageError> twoToStandardOutput(const CaseOptions& options) {
    // Collects the options whose value is "-", in the order --csv, --plot, --report, and names the
    // first two. For example, --csv - --report - gives "--csv and --report both go to standard
    // output".
    std::vector<std::string_view> standard;
    for (const auto& [option, value] : {std::pair{"--csv", &options.csv}, {"--plot", &options.plot},
                                         {"--report", &options.report}}) {
        if (*value == "-") standard.push_back(option);
    }
    if (standard.size() < 2) return std::nullopt;
    return UsageError{std::string(standard[0]) + " and " + std::string(standard[1]) +
                      " both go to standard output (-): only one output can"};
}

// A file of the case folder, named as the folder was typed.
std::string inFolder(const std::string& folder, std::string_view name) {
    return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

// Where a read report happened, as the line that follows it. Only the input
// up to that line is read.
std::string locationOf(const ReadPlace& place, const std::string& inputPath) {
    // A report at the end of the file has no line to quote. Otherwise the line is quoted, cut to
    // shownLineLength characters and made visible like the path.
    if (place.atEnd) return "  at the end of " + visibleText(inputPath);
    return "  at line " + std::to_string(place.line) + " of " + visibleText(inputPath) + ": " +
           visibleText(inputFileLine(place.line, shownLineLength));
}

// A run's end, with where it happened in the input after a read report.
RunEnd located(const RunEnd& end, const std::string& inputPath) {
    // Ends without a read place pass through unchanged. The location is appended to the report as
    // one more line ended by "\r\n".
    if (!end.readPlace) return end;
    RunEnd withPlace = end;
    withPlace.report += locationOf(*end.readPlace, inputPath) + "\r\n";
    return withPlace;
}

std::string summaryOf(const RunState& state, const std::string& folder) {
    // The node count is the element count plus one, taken to 64 bits before the addition. The
    // outlet temperature and the heat show 10 significant digits, the mean coefficient 7.
    return "results: " + visibleText(inFolder(folder, resultsFileName)) + "\n" + "nodes: " +
           std::to_string(static_cast<std::int64_t>(state.pipe.elementCount) + 1) + "\n" +
           "outlet temperature: " + significantText(outletTemperatureOf(state), 10) + "\n" +
           "heat to medium: " + significantText(heatToMediumOf(state), 10) + "\n" +
           "mean coefficient: " + significantText(state.statistics.meanCoefficient, 7) + "\n";
}

std::string currentFolder() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string(".") : path.string();
}

// A path as seen from the folder pelnar was started in, whatever folder the
// run then works in.
std::string fromStartFolder(const std::string& path, const std::string& startFolder) {
    // Absolute paths stay as they are; relative ones are prefixed. So "out.csv" typed in /work
    // becomes "/work/out.csv" and still names that file after the run changes folder.
    return path.starts_with('/') ? path : startFolder + "/" + path;
}

// A file asked for on the command line, as an output target.
std::optional<OutputTarget> askedFor(std::string_view option, const std::optional<std::string>& typed,
                                     const std::string& startFolder) {
    // An option not given yields no target. "-" yields a target with standardOutputName and "-"
    // instead of the typed name and its resolved path.
    if (!typed) return std::nullopt;
    if (*typed == "-") return OutputTarget{std::string(option), std::string(standardOutputName), "-"};
    return OutputTarget{std::string(option), *typed, fromStartFolder(*typed, startFolder)};
}

CaseOutputs caseOutputs(const CaseOptions& options, const std::string& folder, const std::string& inputPath) {
    // The start folder is read here, before runCaseFolder changes folder. The results file has an
    // empty option name and lies in the case folder.
    const std::string startFolder = currentFolder();
    const std::string results = inFolder(folder, resultsFileName);
    return {OutputTarget{"", results, fromStartFolder(results, startFolder)},
            askedFor("--csv", options.csv, startFolder),
            askedFor("--plot", options.plot, startFolder),
            askedFor("--report", options.report, startFolder),
            inputPath};
}

// A failed write of the text on standard output ends the run with its
// report, added to any the run ended with; a reader that has gone is no
// failure.
void reportUnwrittenText(const CheckedText& out, std::optional<RunEnd>& end) {
    if (out.error() == 0 || out.error() == EPIPE) return;
    // The new report follows any report the run already ended with, and the status becomes
    // runTimeErrorStatus.
    RunEnd failed{runTimeErrorStatus, (end ? end->report : std::string()) +
                                          cannotWriteReport(standardOutputName, out.error())};
    end = std::move(failed);
}

// --check: the account on standard output as the run goes, no file written.
void checkCase(RecordWriter& writer, const std::string& inputPath) {
    // The account writes through out as the run goes. A RunEnd from runCase is told to the account
    // with its input location, then kept, located, until out's write errors have been looked at.
    CheckedText out(STDOUT_FILENO);
    RunAccount account(inputPath, RunAccount::Mode::Check, &out);
    RunState state;
    std::optional<RunEnd> ended;
    try {
        runCase(writer, account, state);
        account.finished(state);
    } catch (const RunEnd& end) {
        account.reported(end, end.readPlace ? locationOf(*end.readPlace, inputPath) : std::string());
        ended = located(end, inputPath);
    }
    reportUnwrittenText(out, ended);
    // A run that ended normally still ends here if writing the account failed.
    if (ended) throw *ended;
}

// The run of the case, leaving its results file to the output set; the CSV
// table wants the velocities.
class RunLeavingResults final : public RunHooks {
public:
    // writesResults is false, so runCase leaves the results file to writeCaseOutputs. Velocities
    // are kept only when a CSV table is asked for.
    explicit RunLeavingResults(bool keepVelocities) : keepVelocities_(keepVelocities) {}
    bool keepsVelocities() const override { return keepVelocities_; }
    bool writesResults() const override { return false; }

private:
    bool keepVelocities_;
};

// A run that writes its results file and every file asked for, then the
// summary: on standard output, or on standard error where standard output
// carries one of the files.
void runCaseWithOutputs(RecordWriter& writer, const CaseOptions& options, const CaseOutputs& outputs,
                        const std::string& folder) {
    RunState state;
    try {
        // With --report, the run goes through a RunAccount in Keep mode, which writeCaseOutputs
        // then takes for the sheet; otherwise plain hooks and no account.
        if (outputs.report) {
            RunAccount account(outputs.inputPath, RunAccount::Mode::Keep);
            if (outputs.csv) account.keepVelocities();
            runCase(writer, account, state);
            writeCaseOutputs(writer, state, &account, outputs);
        } else {
            RunLeavingResults hooks(outputs.csv.has_value());
            runCase(writer, hooks, state);
            writeCaseOutputs(writer, state, nullptr, outputs);
        }
    } catch (const RunEnd& end) {
        throw located(end, outputs.inputPath);
    }
    // -q drops only the summary; every file has already been written by this point.
    if (options.quiet) return;
    CheckedText out(outputs.toStandardOutput() ? STDERR_FILENO : STDOUT_FILENO);
    out.write(summaryOf(state, folder));
    std::optional<RunEnd> ended;
    // A failed write counts only when the summary went to standard output; on standard error it is
    // passed over.
    if (!outputs.toStandardOutput()) reportUnwrittenText(out, ended);
    if (ended) throw *ended;
}

int runCaseFolder(const CaseOptions& options) {
    const std::string folder = options.folder && !options.folder->empty() ? *options.folder : ".";
    const std::string inputPath = inFolder(folder, inputFileName);
    struct stat status {};
    // Only a missing file or a path through a non-folder is refused here; any other stat failure
    // lets the run go on.
    if (::stat(inputPath.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        writeAll(STDERR_FILENO, "pelnar: no pelnarin.txt in " + visibleText(folder) + "\n");
        return runTimeErrorStatus;
    }
    const CaseOutputs outputs = caseOutputs(options, folder, inputPath);
    if (!options.check) {
        const std::vector<OutputTarget> targets = outputs.targets();
        // A collision, among the targets or with the input file, is a usage error. A target that
        // cannot be written is a run-time error.
        if (const auto collision = collisionAmong(targets, inputPath)) {
            writeAll(STDERR_FILENO, "pelnar: " + *collision + " (see pelnar --help)\n");
            return usageErrorStatus;
        }
        if (const auto unwritable = unwritableAmong(targets)) {
            writeAll(STDERR_FILENO, *unwritable);
            return runTimeErrorStatus;
        }
    }
    // The folder is entered only after every output path has been made absolute. inputPath keeps
    // the folder as typed.
    if (::chdir(folder.c_str()) != 0) {
        writeAll(STDERR_FILENO, "pelnar: cannot enter " + visibleText(folder) + ": " + std::strerror(errno) + "\n");
        return runTimeErrorStatus;
    }
    if (options.check) return runProcess([&](RecordWriter& writer) { checkCase(writer, inputPath); });
    const int console = outputs.toStandardOutput() ? STDERR_FILENO : STDOUT_FILENO;
    return runProcess([&](RecordWriter& writer) { runCaseWithOutputs(writer, options, outputs, folder); }, console);
}

}  // namespace

Command parseCommandLine(int argc, const char* const* argv) {
    Parser parser;
    try {
        // CLI11 signals --help and --version by throwing, and these are caught ahead of any other
        // parse error.
        parser.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return ShowHelp{};
    } catch (const CLI::CallForVersion&) {
        return ShowVersion{};
    } catch (const CLI::ParseError& error) {
        return usageErrorOf(error);
    }
    if (!parser.app.remaining().empty()) return leftOver(parser.app.remaining());
    CaseOptions options = parser.options;
    // Each optional is set only when its option was given, so an empty value typed after --csv
    // still asks for a CSV.
    if (parser.app.count("CASE") > 0) options.folder = parser.folder;
    if (parser.app.count("--csv") > 0) options.csv = parser.csv;
    if (parser.app.count("--plot") > 0) options.plot = parser.plot;
    if (parser.app.count("--report") > 0) options.report = parser.report;
    // --check writes nothing, so giving it files is refused before any clash over standard output
    // is looked at.
    if (options.check && (options.csv || options.plot || options.report)) {
        return UsageError{"--check writes no file: --csv, --plot and --report cannot go with it"};
    }
    if (const auto both = twoToStandardOutput(options)) return *both;
    return options;
}

std::string helpText() {
    Parser parser;
    return parser.app.help();
}

int runCommandLine(int argc, const char* const* argv) {
    const Command command = parseCommandLine(argc, argv);
    if (std::holds_alternative<ShowHelp>(command)) {
        writeAll(STDOUT_FILENO, helpText());
        return successStatus;
    }
    if (std::holds_alternative<ShowVersion>(command)) {
        writeAll(STDOUT_FILENO, "pelnar " PELNAR_VERSION "\n");
        return successStatus;
    }
    if (const auto* error = std::get_if<UsageError>(&command)) {
        writeAll(STDERR_FILENO, "pelnar: " + visibleText(error->message) + " (see pelnar --help)\n");
        return usageErrorStatus;
    }
    return runCaseFolder(std::get<CaseOptions>(command));
}

}  // namespace pelnar
