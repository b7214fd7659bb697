/*
 * Parses the command line with CLI11 into a Command and then dispatches it. A Command is a variant
 * holding help text, a version request, a usage error, one of four subcommands or the options of a
 * plain run. Parser builds the option tree and binds each option to one of its own fields.
 * parseCommandLine lets CLI11 see only the words before "--" and turns CLI11's exceptions into
 * help, version or usage results. It then checks what CLI11 leaves to it: the file options, stray
 * words and combinations of options. runCommandLine writes help, version and usage errors itself
 * and hands every other command to its runner.
 */
#include "cli/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "cli/case_commands.h"
#include "cli/case_run.h"
#include "cli/version.h"
#include "runtime/raw_output.h"
#include "runtime/run_end.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

// Shown at the top of the main help, before the options.
constexpr std::string_view description =
    "pelnar computes the heat exchanged between a fluid flowing in a straight,\n"
    "layered pipe and a medium flowing across it. Run without arguments, it reads\n"
    "pelnarin.txt in the current folder and writes pelnarout.txt there, exactly as\n"
    "it always has; arguments open the options below.\n";

// Attached to the main help only. sweep and solve have footers of their own.
constexpr std::string_view footer =
    "Exit statuses:\n"
    "  0  success: the results file was written (with --check: the run would\n"
    "     end normally); also --help and --version\n"
    "  1  a run-time error report: the input cannot be read, a file cannot be\n"
    "     written, memory ran out, or an arithmetic fault\n"
    "  2  a command-line usage error\n"
    "  3  the input was rejected by the model (a message and \"Stop - Program\n"
    "     terminated.\")\n"
    "  4  --strict: the input holds a likely mistake (a warning); no file written\n"
    "  5  pelnar solve found no answer\n"
    "\n"
    "Documentation: README.md, docs/input-and-results.md (the input file, the\n"
    "results file and every message), docs/design-studies.md (sweep and solve)\n"
    "and docs/architecture.md, in pelnar's source folder, or in\n"
    "/usr/share/doc/pelnar where pelnar is installed.\n";

constexpr std::string_view sweepFooter =
    "The table (CSV, one line per case, in index order whatever the number of\n"
    "jobs): index, the varied values in their keys' SI units, end (ok, stop or\n"
    "report), status, message, outlet_temperature, heat_to_medium,\n"
    "heat_per_metre, mean_coefficient, coefficient_deviation, mass_flow_rate,\n"
    "modelled_length, warnings, largest_surface_temperature. The sweep ends\n"
    "with exit status 0 once its table is written, whatever its cases did.\n";

constexpr std::string_view solveFooter =
    "Prints the value found (the end of the final bracket whose figure is\n"
    "nearer the target), the figure there, the bracket and the runs made. Exit\n"
    "status 5 when there is no answer: the target is not between the figures at\n"
    "LO and HI, a run there or inside stops, the figure jumps across the target,\n"
    "or the runs allowed run out.\n";

// The options that name a file, in the order of the help.
struct FileOption {
    const char* name;
    const char* help;
};
// The order is shared by index: Parser::files[k] and the fileValues array in parseCommandLine hold
// csv, plot and report in this same order, so a new entry here must be added in both places.
constexpr FileOption fileOptions[] = {
    {"--csv",
     "Also write the nodes as a CSV table to FILE: location,\n"
     "ambient temperature and velocity, coefficient, fluid\n"
     "temperature, heat to the medium, outer surface\n"
     "temperature, the terms' shares"},
    {"--plot",
     "Also write the temperature and coefficient profiles\n"
     "(and the ambient velocity where it varies) to FILE,\n"
     "an SVG picture"},
    {"--report",
     "Also write a calculation sheet to FILE, an HTML page:\n"
     "the input as read, the figures and warnings of\n"
     "--check, the results, the plot, the nodes.\n"
     "For any one of these three, FILE \"-\" is standard\n"
     "output, and the summary or a stop then goes to\n"
     "standard error"},
};

// A whole number from 1, shown in the help as the option's N alone.
CLI::Validator positive() {
    // from_chars must use the whole text and yield at least 1. "4" passes, while "0", "4x", "" and
    // a number too large for int get the message. An empty string returned means valid to CLI11.
    return {[](const std::string& text) {
                int value = 0;
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                const bool whole = error == std::errc{} && end == text.data() + text.size() && value >= 1;
                return whole ? std::string() : "a whole number from 1 is needed, not " + text;
            },
            ""};
}

// Owns the CLI11 app and every variable its options write into. The app keeps references to these
// fields, so the values are read from this same Parser after parsing.
struct Parser {
    CLI::App app{std::string(description), "pelnar"};
    CaseOptions options;
    // The CASE positional as typed. It becomes options.place only when CLI11 counted it.
    std::string place;
    // One vector for each entry of fileOptions. It holds every value given, so a repeated option
    // can be reported.
    std::vector<std::string> files[std::size(fileOptions)];
    // Set in the constructor and owned by app. After parsing, parsed() on each pointer tells which
    // subcommand was used.
    CLI::App* newCommand = nullptr;
    CLI::App* convertCommand = nullptr;
    CLI::App* sweepCommand = nullptr;
    CLI::App* solveCommand = nullptr;
    NewCase newCase;
    ConvertCase convertCase;
    std::string convertOut;
    SweepCommand sweep;
    std::string sweepOut;
    std::string sweepPlot;
    // The sweep and solve values below are copied into the command only when their option was
    // counted. An option left out keeps the command's own default, not these zeros and empty
    // strings.
    int sweepJobs = 0;
    std::string sweepShard;
    SolveCommand solve;
    std::string solveTolerance;
    std::int64_t solveMaxRuns = 0;
    std::string solveWriteCase;

    Parser() {
        app.set_help_flag("-h,--help", "Show this help and end");
        app.set_version_flag("--version", programAndVersion, "Show the version and end");
        // type_name("") keeps the help from showing a type after CASE.
        app.add_option("CASE", place,
                       "A folder holding case.toml or pelnarin.txt, or the\n"
                       "path of a case file (NAME.toml) or of a pelnarin.txt\n"
                       "(default: the current folder). A folder named like a\n"
                       "command (new, convert, sweep, solve) is written ./new")
            ->type_name("");
        app.add_flag("--check", options.check,
                     "Read and compute everything a run would, write no\n"
                     "file, and give an account of the input as read, the\n"
                     "derived figures, warnings and how the run would end");
        app.add_flag("-q,--quiet", options.quiet, "No summary after a run (warnings are still shown)");
        app.add_flag("--strict",
                     options.strict,
                     "A likely mistake in the input (a warning) writes no\n"
                     "file and ends the run with exit status 4");
        // expected(1) takes one value per use, TakeAll keeps the value of every use, and
        // allow_extra_args(false) stops later words from being taken as more values.
        for (std::size_t k = 0; k < std::size(fileOptions); ++k) {
            // Every value is taken, so that a repeated option is seen.
            app.add_option(fileOptions[k].name, files[k], fileOptions[k].help)
                ->type_name("FILE")
                ->expected(1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                ->allow_extra_args(false);
        }
        newCommand = app.add_subcommand("new", "Write FOLDER/case.toml: the worked example as a case file\n"
                                               "with a comment on every key, to start from");
        newCommand->add_option("FOLDER", newCase.folder, "The folder (made if missing)")->required()->type_name("");
        convertCommand = app.add_subcommand("convert", "Write FILE's case in the other form: a legacy\n"
                                                       "pelnarin.txt as a case file, a case file as a\n"
                                                       "legacy pelnarin.txt");
        convertCommand->add_option("FILE", convertCase.file, "The case file or pelnarin.txt (or its folder)")
            ->required()
            ->type_name("");
        convertCommand->add_option("-o,--output", convertOut, "Write to OUT (default: standard output)")
            ->type_name("OUT");
        addSweep();
        addSolve();
        // Sets the column where the help texts start.
        app.get_formatter()->column_width(22);
        app.footer(std::string(footer));
        // Unknown options and extra positional words are kept in remaining() instead of failing
        // the parse, so takeCases can report them in pelnar's own words.
        app.allow_extras();
    }

    // Called only when the sweep subcommand was parsed. count() tells whether each option was
    // given on the command line.
    SweepCommand sweepOf() const {
        SweepCommand command = sweep;
        if (sweepCommand->count("--out") > 0) command.out = sweepOut;
        if (sweepCommand->count("--plot") > 0) command.plot = sweepPlot;
        if (sweepCommand->count("--jobs") > 0) command.jobs = sweepJobs;
        if (sweepCommand->count("--shard") > 0) command.shard = sweepShard;
        return command;
    }

    // Called only when solve was parsed. It follows the same rule as sweepOf: only the options
    // given replace the command's defaults.
    SolveCommand solveOf() const {
        SolveCommand command = solve;
        if (solveCommand->count("--tolerance") > 0) command.tolerance = solveTolerance;
        if (solveCommand->count("--max-runs") > 0) command.maxRuns = solveMaxRuns;
        if (solveCommand->count("--write-case") > 0) command.writeCase = solveWriteCase;
        return command;
    }

    void addSweep() {
        sweepCommand = app.add_subcommand("sweep", "Run CASE for every combination of the values of one or\n"
                                                   "more keys, and write a table of the figures of each");
        sweepCommand->add_option("CASE", sweep.place, "The case: a folder, a case file or a pelnarin.txt")
            ->required()
            ->type_name("");
        // Required, and one value per use. Several uses give every combination, as the help says.
        sweepCommand
            ->add_option("--vary", sweep.vary,
                         "KEY=VALUES: a key of the case file (pipe.bore,\n"
                         "layers.2.thickness, fluid.flow_rate, ...;\n"
                         "ambient.velocity.scale and\n"
                         "ambient.temperature.offset vary a table as a whole)\n"
                         "and its values: a list 0.005,0.01,0.02 or a range\n"
                         "START:STOP:COUNT, each in the key's SI unit or with\n"
                         "a unit (\"20 mm:80 mm:13\"). Several --vary give\n"
                         "every combination, the last varying fastest")
            ->type_name("KEY=VALUES")
            ->required()
            ->allow_extra_args(false);
        sweepCommand->add_option("--out", sweepOut, "Write the table to FILE (default: standard output)")
            ->type_name("FILE");
        sweepCommand->add_option("--plot", sweepPlot,
                                 "Also draw the outlet temperature and the heat to the\n"
                                 "medium against the varied value to FILE, an SVG\n"
                                 "picture (a sweep over one key)")
            ->type_name("FILE");
        // --jobs must be a whole number from 1. positive() turns anything else into a parse error
        // and so a usage error.
        sweepCommand->add_option("--jobs", sweepJobs, "Run N cases at once (default: every processor)")
            ->type_name("N")
            ->check(positive());
        sweepCommand->add_option("--shard", sweepShard,
                                 "Run only the cases whose index modulo N is K-1\n"
                                 "(K from 1 to N), for a share of a sweep on another\n"
                                 "machine; the shards' tables merge into the whole")
            ->type_name("K/N");
        sweepCommand->footer(std::string(sweepFooter));
    }

    void addSolve() {
        solveCommand = app.add_subcommand("solve", "Find the value of a key of CASE at which a figure\n"
                                                   "reaches a target");
        solveCommand->add_option("CASE", solve.place, "The case: a folder, a case file or a pelnarin.txt")
            ->required()
            ->type_name("");
        solveCommand->add_option("--find", solve.find, "The key to find (layers.2.thickness, fluid.flow_rate, ...)")
            ->type_name("KEY")
            ->required();
        solveCommand->add_option("--in", solve.in,
                                 "The range to look in, LO:HI, each in the key's SI\n"
                                 "unit or with a unit (\"10 mm:200 mm\")")
            ->type_name("LO:HI")
            ->required();
        solveCommand->add_option("--for", solve.target,
                                 "FIGURE=TARGET: outlet_temperature (degC),\n"
                                 "heat_to_medium (W), heat_per_metre (W/m),\n"
                                 "mean_coefficient or largest_surface_temperature\n"
                                 "(degC), and the value it is to take")
            ->type_name("FIGURE=TARGET")
            ->required();
        solveCommand->add_option("--tolerance", solveTolerance,
                                 "The widest final bracket, in the key's unit or with a\n"
                                 "unit (default: a millionth of HI - LO)")
            ->type_name("T");
        // The default shown is built from defaultSolveRuns, so the help follows that constant.
        solveCommand->add_option("--max-runs", solveMaxRuns,
                                 "The most runs of the case, the two at LO and HI\n"
                                 "included (default: " + std::to_string(defaultSolveRuns) + ")")
            ->type_name("N");
        solveCommand->add_option("--write-case", solveWriteCase,
                                 "Write CASE's text with the value found to FILE, ready\n"
                                 "to run")
            ->type_name("FILE");
        solveCommand->footer(std::string(solveFooter));
    }
};

// An ArgumentMismatch (an option given without its value) is rephrased with the message up to its
// first colon as the option. Other messages keep CLI11's words, with the first letter lowered
// because they follow "pelnar: ".
UsageError usageErrorOf(const CLI::ParseError& error) {
    std::string what = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return {"option " + what.substr(0, what.find(':')) + " needs a value"};
    }
    if (!what.empty()) what.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(what.front())));
    return {what};
}

// The value of a file option: given once, and a name rather than another
// option ("-" aside, which is standard output).
std::optional<UsageError> checkFileOption(const char* option, const std::vector<std::string>& values,
                                          std::optional<std::string>& value) {
    // Option not given: the value stays unset.
    if (values.empty()) return std::nullopt;
    if (values.size() > 1) return UsageError{std::string(option) + " is given more than once"};
    // A lone "-" means standard output. Any longer value starting with "-" is refused: "-q" gets
    // the hint to write ./-q.
    if (values.front().size() > 1 && values.front().front() == '-') {
        return UsageError{std::string(option) + " needs a file name, got " + values.front() +
                          " (a file whose name starts with - is written ./" + values.front() + ")"};
    }
    value = values.front();
    return std::nullopt;
}

// Standard output takes one output at most.
std::optional<UsageError> twoToStandardOutput(const CaseOptions& options) {
    // Only set options equal to "-" count. An empty optional never compares equal to a string.
    std::vector<std::string_view> standard;
    for (const auto& [option, value] :
         {std::pair{"--csv", &options.csv}, {"--plot", &options.plot}, {"--report", &options.report}}) {
        if (*value == "-") standard.push_back(option);
    }
    // Only the first two are named, even when all three go to standard output.
    if (standard.size() < 2) return std::nullopt;
    return UsageError{std::string(standard[0]) + " and " + std::string(standard[1]) +
                      " both go to standard output (-): only one output can"};
}

// What is left over: an option the program does not know, or a second case.
// Words after "--" are cases whatever they look like.
std::optional<UsageError> takeCases(const std::vector<std::string>& words, bool optionsEnded,
                                    std::optional<std::string>& place) {
    for (const std::string& word : words) {
        // Before "--", a word such as "-x" is an unknown option, but a lone "-" is taken as a
        // case.
        if (!optionsEnded && word.size() > 1 && word.front() == '-') return UsageError{"unknown option " + word};
        // place may already hold the CASE positional, so any further word is a second case.
        if (place) return UsageError{"a second case: " + word};
        place = word;
    }
    return std::nullopt;
}

}  // namespace

// Example: for "pelnar --check -- -odd", optionWords becomes 2, so CLI11 sees only "pelnar
// --check". The second takeCases call then takes "-odd" as the case.
Command parseCommandLine(int argc, const char* const* argv) {
    // The options end at "--".
    int optionWords = argc;
    for (int k = 1; k < argc; ++k) {
        if (std::string_view(argv[k]) == "--") {
            optionWords = k;
            break;
        }
    }
    Parser parser;
    try {
        // parse gets the shorter count, so it never sees "--" or the words after it.
        parser.app.parse(optionWords, argv);
    } catch (const CLI::CallForHelp&) {
        for (const CLI::App* command :
             {parser.newCommand, parser.convertCommand, parser.sweepCommand, parser.solveCommand}) {
            // "pelnar sweep --help" shows the sweep help. With no subcommand parsed, the main help
            // is shown.
            if (command->parsed()) return ShowHelp{command->help()};
        }
        return ShowHelp{parser.app.help()};
    } catch (const CLI::CallForVersion&) {
        return ShowVersion{};
    } catch (const CLI::ParseError& error) {
        // Every other CLI11 parse failure, including a failed check such as positive(), becomes a
        // usage error.
        return usageErrorOf(error);
    }
    // Subcommands are tested in this order and the first one parsed is returned. The file-option
    // and case checks below apply only to a plain run.
    if (parser.newCommand->parsed()) return parser.newCase;
    if (parser.sweepCommand->parsed()) return parser.sweepOf();
    if (parser.solveCommand->parsed()) return parser.solveOf();
    if (parser.convertCommand->parsed()) {
        ConvertCase convert = parser.convertCase;
        // count("-o") also counts --output, since both names belong to one option. Without it, the
        // default of standard output is kept.
        if (parser.convertCommand->count("-o") > 0) convert.out = parser.convertOut;
        return convert;
    }
    CaseOptions options = parser.options;
    std::optional<std::string>* const fileValues[] = {&options.csv, &options.plot, &options.report};
    for (std::size_t k = 0; k < std::size(fileOptions); ++k) {
        // Stops at the first file option in error, in help order.
        if (auto error = checkFileOption(fileOptions[k].name, parser.files[k], *fileValues[k])) return *error;
    }
    if (parser.app.count("CASE") > 0) options.place = parser.place;
    // Words that CLI11 kept as extras are taken first, then the words after "--". A CASE given
    // along with any extra word is therefore a second case.
    if (auto error = takeCases(parser.app.remaining(), false, options.place)) return *error;
    // When no "--" was found, optionWords equals argc and the range is empty. Otherwise the range
    // starts just past the "--".
    const std::vector<std::string> afterOptions(argv + std::min(optionWords + 1, argc), argv + argc);
    if (auto error = takeCases(afterOptions, true, options.place)) return *error;
    // --check writes no file, so any file option given with it is a usage error.
    if (options.check && (options.csv || options.plot || options.report)) {
        return UsageError{"--check writes no file: --csv, --plot and --report cannot go with it"};
    }
    if (const auto both = twoToStandardOutput(options)) return *both;
    return options;
}

std::string helpText() {
    // A fresh Parser, so the text is the main help as the options are defined, with nothing
    // parsed.
    Parser parser;
    return parser.app.help();
}

int runCommandLine(int argc, const char* const* argv) {
    const Command command = parseCommandLine(argc, argv);
    // Help and version go to standard output and end with the success status.
    if (const auto* help = std::get_if<ShowHelp>(&command)) {
        writeAll(STDOUT_FILENO, help->text);
        return successStatus;
    }
    if (std::holds_alternative<ShowVersion>(command)) {
        writeAll(STDOUT_FILENO, std::string(programAndVersion) + "\n");
        return successStatus;
    }
    if (const auto* error = std::get_if<UsageError>(&command)) {
        // Usage errors go to standard error through visibleText, since they can hold words the
        // user typed, and end with the usage-error status.
        writeAll(STDERR_FILENO, "pelnar: " + visibleText(error->message) + " (see pelnar --help)\n");
        return usageErrorStatus;
    }
    if (const auto* make = std::get_if<NewCase>(&command)) return runNewCommand(*make);
    if (const auto* convert = std::get_if<ConvertCase>(&command)) return runConvertCommand(*convert);
    if (const auto* sweep = std::get_if<SweepCommand>(&command)) return runSweepCommand(*sweep);
    if (const auto* solve = std::get_if<SolveCommand>(&command)) return runSolveCommand(*solve);
    // CaseOptions is the only alternative left, so std::get cannot throw here.
    return runCaseCommand(std::get<CaseOptions>(command));
}

}  // namespace pelnar
