/*
 * Writes the results records and each requested output of a finished run: the node table as CSV,
 * the profile plot as SVG, and the calculation sheet as HTML, which embeds the same plot. Each
 * output goes through an OutputFile, which writes either a pending file beside the name or the
 * named file in place. Every file is written, then every file is closed, and only then is each one
 * committed and the results committed. CSV rows are built block by block through
 * writeInOrderedBlocks, and a CSV bound for standard output is written after all the commits.
 */
#include "app/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "app/input_file.h"
#include "app/results_file.h"
#include "io/number_text.h"
#include "report/html_sheet.h"
#include "report/svg_plot.h"
#include "runtime/ordered_blocks.h"
#include "runtime/run_end.h"
#include "runtime/temporary_file.h"

#ifndef PELNAR_VERSION
#error "PELNAR_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace pelnar {

namespace {

// The report names the file as the user typed it, not the resolved path, and ends the run with
// runTimeErrorStatus.
[[noreturn]] void cannotWrite(const OutputPath& output, int error) {
    throw RunEnd{runTimeErrorStatus, "pelnar: cannot write " + output.typed + ": " + std::strerror(error) + "\n"};
}

// Loops until every byte is written, so partial writes are resumed and EINTR is retried; a write
// of zero bytes is reported as ENOSPC, since retrying it would loop forever.
void writeBytes(int fd, std::string_view bytes, const OutputPath& output) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) cannotWrite(output, errno);
        if (written == 0) cannotWrite(output, ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A requested file: written to a new file beside it and renamed over it once
// every file is complete; written in place where the name is a link or no
// plain file (a device, a pipe), where renaming would replace the wrong thing.
class OutputFile {
public:
    // lstat does not follow links, so a symlink counts as not a regular file and is truncated and
    // written through in place; a missing name makes lstat fail and takes the pending path.
    explicit OutputFile(const OutputPath& output) : output_(output) {
        struct stat status {};
        const bool exists = ::lstat(output.path.c_str(), &status) == 0;
        if (exists && !S_ISREG(status.st_mode)) {
            fd_ = ::open(output.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd_ < 0) cannotWrite(output_, errno);
            return;
        }
        if (!pending_.create(output.path)) cannotWrite(output_, errno);
        fd_ = pending_.fd();
    }
    // Closes only an in-place descriptor that close() has not already reset to -1; a pending
    // file's descriptor is not closed here.
    ~OutputFile() {
        if (!pending_.pending() && fd_ >= 0) ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes) const { writeBytes(fd_, bytes, output_); }

    // fd_ is set to -1 before the possible throw, so the destructor never closes the descriptor a
    // second time; an in-place close interrupted by EINTR counts as closed.
    void close() {
        const bool closed = pending_.pending() ? pending_.close() : ::close(fd_) == 0 || errno == EINTR;
        fd_ = -1;
        if (!closed) cannotWrite(output_, errno);
    }

    void commit() {
        if (!pending_.commit()) cannotWrite(output_, errno);
    }

private:
    OutputPath output_;
    PendingFile pending_;
    int fd_ = -1;
};

// ---- The CSV table -------------------------------------------------------

constexpr std::string_view csvHeader =
    "node,location,ambient_temperature,ambient_velocity,coefficient,fluid_temperature,heat_flow\n";

// The table's rows are built in blocks by both threads, as the records of
// the results file are.
constexpr std::int64_t rowsPerBlock = std::int64_t{1} << 14;
// Each of the seven fields gets 32 bytes, leaving room for its separator, so a block holds 16384 ×
// 224 = 3,670,016 bytes at most.
constexpr std::size_t numberRoom = 32;  // the longest shortest form is 24 characters
constexpr std::size_t rowRoom = 7 * numberRoom;
constexpr std::size_t blockRoom = static_cast<std::size_t>(rowsPerBlock) * rowRoom;

struct CsvColumns {
    const double* ambientTemperature;
    const double* ambientVelocity;
    const double* coefficient;
    const double* fluidTemperature;
    double elementLength;
    // Multiplied by the temperature drop across an element, this gives that element's heat column.
    double heatFactor;  // massFlowRate x innerSpecificHeat
    std::int64_t lastNode;
};

// lastNode is elementCount, so the table has nodes 0 to elementCount inclusive.
CsvColumns csvColumns(const RunState& state) {
    return {state.ambientTemperature.data(),
            state.ambientVelocity.data(),
            state.elementCoefficient.data(),
            state.fluidTemperature.data(),
            state.pipe.elementLength,
            state.massFlowRate * static_cast<double>(state.fluid.specificHeat),
            state.pipe.elementCount};
}

// Every number in its shortest form that reads back as the same double.
char* put(char* out, double value) { return std::to_chars(out, out + numberRoom, value).ptr; }

// The rows of nodes first..last - 1; the heat an element passes to the medium
// stands in the row of its upstream node.
std::size_t buildCsvRows(const CsvColumns& c, std::int64_t first, std::int64_t last, char* const start) {
    char* out = start;
    for (std::int64_t i = first; i < last; ++i) {
        out = std::to_chars(out, out + numberRoom, i).ptr;
        *out++ = ',';
        // The location is computed as index × elementLength, so no rounding accumulates along the
        // pipe.
        out = put(out, static_cast<double>(i) * c.elementLength);
        *out++ = ',';
        out = put(out, c.ambientTemperature[i]);
        *out++ = ',';
        out = put(out, c.ambientVelocity[i]);
        *out++ = ',';
        out = put(out, c.coefficient[i]);
        *out++ = ',';
        out = put(out, c.fluidTemperature[i]);
        *out++ = ',';
        // The last node has no downstream element, so its row ends with an empty field ("…,\n");
        // for example, with elementCount 2, only rows 0 and 1 carry heat.
        if (i < c.lastNode) out = put(out, c.heatFactor * (c.fluidTemperature[i] - c.fluidTemperature[i + 1]));
        *out++ = '\n';
    }
    // The byte count tells writeInOrderedBlocks how much of the block buffer to emit.
    return static_cast<std::size_t>(out - start);
}

template <class Write>
void writeCsv(const RunState& state, Write write) {
    write(csvHeader);
    const CsvColumns columns = csvColumns(state);
    writeInOrderedBlocks(
        columns.lastNode + 1, rowsPerBlock, blockRoom,
        [&columns](std::int64_t b, char* out) {
            // Block b covers rows b×16384 up to the row count; with lastNode 20000, block 0 holds
            // rows 0–16383 and block 1 holds rows 16384–20000.
            return buildCsvRows(columns, b * rowsPerBlock, std::min(columns.lastNode + 1, (b + 1) * rowsPerBlock),
                                out);
        },
        write);
}

// ---- The plot and the calculation sheet ----------------------------------

std::string plotOf(const RunState& state) {
    // All three series span elementCount + 1 nodes, the same range as the CSV.
    const auto nodes = static_cast<std::size_t>(state.pipe.elementCount) + 1;
    const report::ProfileSeries series{{state.fluidTemperature.data(), nodes},
                                       {state.ambientTemperature.data(), nodes},
                                       {state.elementCoefficient.data(), nodes},
                                       state.pipe.elementLength};
    return report::renderProfilePlot(series, {trimmedText(state.fluid.name), trimmedText(state.medium.name)});
}

// The first and the last nodes shown in the sheet.
constexpr std::int64_t shownNodes = 10;

// Values are shown to 10 significant digits, matching the sheet's results.
std::vector<std::string> nodeRow(const RunState& state, std::int64_t i) {
    const auto n = static_cast<std::size_t>(i);
    return {std::to_string(i), significantText(static_cast<double>(i) * state.pipe.elementLength, 10),
            significantText(state.fluidTemperature[n], 10), significantText(state.ambientTemperature[n], 10),
            significantText(state.elementCoefficient[n], 10)};
}

report::CalculationSheet sheetOf(const RunState& state, const RunAccount& account, const std::string& inputPath,
                                 std::string plotSvg) {
    report::CalculationSheet sheet;
    sheet.title = trimmedText(state.fluid.name) + " in " + trimmedText(state.medium.name);
    sheet.generator = "pelnar " PELNAR_VERSION;
    sheet.inputPath = inputPath;
    const std::vector<std::string> lines = inputFileLines();
    for (const RunAccount::Line& line : account.lines()) {
        // Account line numbers are 1-based; a line beyond the text shows as an empty string
        // instead of indexing past the vector.
        const auto index = static_cast<std::size_t>(line.number - 1);
        sheet.input.push_back(
            {static_cast<int>(line.number), index < lines.size() ? lines[index] : std::string(), line.meaning});
    }
    for (const RunAccount::Figure& figure : account.figures()) sheet.derived.push_back({figure.name, figure.value, ""});
    sheet.warnings = account.warnings();

    const std::int64_t last = state.pipe.elementCount;
    sheet.results = {
        {"Mean coefficient", significantText(state.statistics.meanCoefficient, 7), "W/(m·K), per metre of pipe"},
        {"Coefficient deviation", significantText(state.statistics.coefficientDeviation, 7), "W/(m·K)"},
        {"Mass flow rate", significantText(state.massFlowRate, 10), "kg/s"},
        {"Inlet temperature", significantText(state.fluidTemperature[0], 10), "°C"},
        {"Outlet temperature", significantText(outletTemperatureOf(state), 10), "°C"},
        {"Heat to the medium", significantText(heatToMediumOf(state), 10), "W"},
        {"Nodes", std::to_string(last + 1), ""},
    };
    sheet.plotSvg = std::move(plotSvg);
    const std::vector<std::string> header = {"Node", "Location (m)", "Fluid temperature (°C)",
                                             "Ambient temperature (°C)", "Coefficient (W/(m·K))"};
    sheet.firstNodes.header = header;
    // The first table holds nodes 0 to min(last, 9). The second appears only when last ≥ 10 and
    // starts at max(10, last − 9), so no node is listed twice. For example, last 14 gives 10–14,
    // and last 100 gives 91–100.
    for (std::int64_t i = 0; i <= std::min(last, shownNodes - 1); ++i) sheet.firstNodes.rows.push_back(nodeRow(state, i));
    if (last >= shownNodes) {
        sheet.lastNodes.header = header;
        for (std::int64_t i = std::max(shownNodes, last - shownNodes + 1); i <= last; ++i) {
            sheet.lastNodes.rows.push_back(nodeRow(state, i));
        }
    }
    return sheet;
}

}  // namespace

void writeResultsAndOutputs(RecordWriter& writer, const RunState& state, const RunAccount& account,
                            const OutputRequests& requests) {
    writeResults(writer, state, false);
    // Held through unique_ptr because OutputFile can be neither copied nor moved; each file is
    // written fully before the next emplace_back.
    std::vector<std::unique_ptr<OutputFile>> files;
    if (requests.csv && !requests.csvToStandardOutput()) {
        auto& file = files.emplace_back(std::make_unique<OutputFile>(*requests.csv));
        writeCsv(state, [&file](std::string_view bytes) { file->write(bytes); });
    }
    std::string plot;
    // The plot is rendered once for both outputs and moved into the sheet only after the plot file
    // has its copy.
    if (requests.plot || requests.report) plot = plotOf(state);
    if (requests.plot) {
        auto& file = files.emplace_back(std::make_unique<OutputFile>(*requests.plot));
        file->write(plot);
    }
    if (requests.report) {
        auto& file = files.emplace_back(std::make_unique<OutputFile>(*requests.report));
        file->write(report::renderCalculationSheet(sheetOf(state, account, requests.inputPath, std::move(plot))));
    }
    // Every close runs before any commit, so a failing close throws before anything is renamed.
    // Commits then run in request order, followed by the results file.
    for (auto& file : files) file->close();
    for (auto& file : files) file->commit();
    writer.commitResults();
    // Standard output gets the CSV only after every file is in place. The "-" request still
    // supplies the name used in a failure report.
    if (requests.csvToStandardOutput()) {
        writeCsv(state, [&requests](std::string_view bytes) { writeBytes(STDOUT_FILENO, bytes, *requests.csv); });
    }
}

}  // namespace pelnar
