/*
 * Writes a finished run's outputs: the results file and, where asked for, a CSV table of the
 * nodes, an SVG profile plot and an HTML calculation sheet. writeCaseOutputs gathers one Output
 * per target, each with a writer that fills its stream, and hands the whole set to writeOutputs.
 * The CSV rows are built in fixed-size blocks through writeInOrderedBlocks. The plot is drawn on
 * first use and the same text serves both its own file and the sheet. The sheet joins the run's
 * record (input lines, derived figures, warnings) with summary results and the first and last
 * nodes.
 */
#include "cli/case_outputs.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/input_file.h"
#include "app/results_file.h"
#include "io/number_text.h"
#include "model/node_shares.h"
#include "report/html_sheet.h"
#include "report/svg_plot.h"
#include "cli/version.h"
#include "runtime/ordered_blocks.h"

namespace pelnar {

namespace {

// ---- The CSV table -------------------------------------------------------

constexpr std::string_view csvHeader =
    "node,location,ambient_temperature,ambient_velocity,coefficient,fluid_temperature,heat_flow,"
    "surface_temperature,inner_share,wall_share,outer_share\n";

// The table's rows are built in blocks by both threads, as the records of
// the results file are.
constexpr std::int64_t rowsPerBlock = std::int64_t{1} << 14;
// Room for one number and its separator. A shortest form takes at most 24 characters and a 64-bit
// node index at most 20, so 32 leaves slack.
constexpr std::size_t numberRoom = 32;  // the longest shortest form is 24 characters
// A row has eleven columns, the node index and ten numbers, each followed by a comma or the final
// newline. So 11 × 32 = 352 bytes bound a row, and a block of 16384 rows fits in 5,767,168 bytes.
constexpr std::size_t rowRoom = 11 * numberRoom;
constexpr std::size_t blockRoom = static_cast<std::size_t>(rowsPerBlock) * rowRoom;

// Plain pointers into the state's arrays, so the state must outlive these columns and each array
// must hold lastNode + 1 entries.
struct CsvColumns {
    const double* ambientTemperature;
    const double* ambientVelocity;
    const double* coefficient;
    const double* fluidTemperature;
    double elementLength;
    double heatFactor;  // the mass flow rate x the conveyed fluid's specific heat
    // The element count, so the nodes run from 0 to lastNode.
    std::int64_t lastNode;
    NodeSharesOf shares;
};

CsvColumns csvColumns(const RunState& state) {
    return {state.ambientTemperature.data(),
            state.ambientVelocity.data(),
            state.elementCoefficient.data(),
            state.fluidTemperature.data(),
            state.pipe.elementLength,
            state.massFlowRate * static_cast<double>(state.fluid.specificHeat),
            state.pipe.elementCount,
            NodeSharesOf(state)};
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
        // The last node has no downstream element, so its heat field stays empty and two commas
        // meet. Elsewhere, with a factor of 2 kg/s × 4180 J/(kg·K) = 8360 and a drop of 0.01 K,
        // the field holds 83.6.
        if (i < c.lastNode) out = put(out, c.heatFactor * (c.fluidTemperature[i] - c.fluidTemperature[i + 1]));
        const NodeShares shares = c.shares.at(static_cast<std::size_t>(i));
        for (const double value : {shares.surfaceTemperature, shares.innerShare, shares.wallShare, shares.outerShare}) {
            *out++ = ',';
            out = put(out, value);
        }
        *out++ = '\n';
    }
    // The length of the text written into the block's buffer.
    return static_cast<std::size_t>(out - start);
}

template <class Write>
void writeCsv(const RunState& state, Write write) {
    write(csvHeader);
    const CsvColumns columns = csvColumns(state);
    // There are lastNode + 1 rows, and block b covers rows from b·16384 up to (b+1)·16384 or the
    // row count, whichever is smaller. So 20001 rows make block 0 of rows 0..16383 and block 1 of
    // rows 16384..20000.
    writeInOrderedBlocks(
        columns.lastNode + 1, rowsPerBlock, blockRoom,
        [&columns](std::int64_t b, char* out) {
            return buildCsvRows(columns, b * rowsPerBlock, std::min(columns.lastNode + 1, (b + 1) * rowsPerBlock),
                                out);
        },
        write);
}

// ---- The plot and the calculation sheet ----------------------------------

std::string plotOf(const RunState& state) {
    // Fluid temperature, ambient temperature and coefficient are passed for every node. The
    // ambient velocity is passed at its own length.
    const auto nodes = static_cast<std::size_t>(state.pipe.elementCount) + 1;
    const report::ProfileSeries series{{state.fluidTemperature.data(), nodes},
                                       {state.ambientTemperature.data(), nodes},
                                       {state.elementCoefficient.data(), nodes},
                                       state.pipe.elementLength,
                                       {state.ambientVelocity.data(), state.ambientVelocity.size()}};
    return report::renderProfilePlot(series, {trimmedText(state.fluid.name), trimmedText(state.medium.name)});
}

// The first and the last nodes shown in the sheet.
constexpr std::int64_t shownNodes = 10;

// Every figure has ten significant digits; the location is the node index times the element
// length.
std::vector<std::string> nodeRow(const RunState& state, const NodeSharesOf& shares, std::int64_t i) {
    const auto n = static_cast<std::size_t>(i);
    return {std::to_string(i), significantText(static_cast<double>(i) * state.pipe.elementLength, 10),
            significantText(state.fluidTemperature[n], 10), significantText(state.ambientTemperature[n], 10),
            significantText(state.elementCoefficient[n], 10), significantText(shares.at(n).surfaceTemperature, 10)};
}

// A warning as the sheet lists it: with its input line, without its kind.
std::string sheetWarning(const Warning& warning) {
    return (warning.line > 0 ? "line " + std::to_string(warning.line) + ": " : std::string()) + warning.text;
}

report::CalculationSheet sheetOf(const RunState& state, const RunRecord& record, const std::string& inputPath,
                                 const std::string& plotSvg) {
    report::CalculationSheet sheet;
    sheet.title = trimmedText(state.fluid.name) + " in " + trimmedText(state.medium.name);
    sheet.generator = programAndVersion;
    sheet.inputPath = inputPath;
    // The input as far as the run read it, and no further.
    const std::vector<std::string> lines = inputLines(record.inputText(), record.lastLine());
    for (const RunRecord::Line& line : record.lines()) {
        // Record line numbers count from 1. A line beyond those read gets empty text rather than
        // reading out of range.
        const auto index = static_cast<std::size_t>(line.number - 1);
        sheet.input.push_back(
            {static_cast<int>(line.number), index < lines.size() ? lines[index] : std::string(), line.meaning});
    }
    for (const RunRecord::Figure& figure : record.figures()) {
        // A figure without a unit shows a dash in its unit column.
        sheet.derived.push_back({figure.name, figure.value, figure.unit.empty() ? "–" : figure.unit});
    }
    // Mistakes and advisories are listed apart, and the Warnings row below counts only the
    // mistakes.
    for (const Warning& warning : record.warnings()) {
        (warning.kind == WarningKind::Mistake ? sheet.mistakes : sheet.advisories).push_back(sheetWarning(warning));
    }

    const std::int64_t last = state.pipe.elementCount;
    sheet.results = {
        {"Mean coefficient", significantText(state.statistics.meanCoefficient, 7), "W/(m·K), per metre of pipe"},
        {"Coefficient deviation", significantText(state.statistics.coefficientDeviation, 7), "W/(m·K)"},
        {"Mass flow rate", significantText(state.massFlowRate, 10), "kg/s"},
        {"Inlet temperature", significantText(state.fluidTemperature[0], 10), "°C"},
        {"Outlet temperature", significantText(outletTemperatureOf(state), 10), "°C"},
        {"Heat to the medium", significantText(heatToMediumOf(state), 10), "W"},
        {"Largest surface temperature", significantText(largestSurfaceTemperature(state), 10), "°C"},
        {"Modelled length", significantText(static_cast<double>(last) * state.pipe.elementLength, 10), "m"},
        {"Nodes", std::to_string(last + 1), ""},
        {"Warnings", std::to_string(sheet.mistakes.size()), "likely mistakes in the input, listed below"},
    };
    sheet.plotSvg = plotSvg;
    const std::vector<std::string> header = {"Node", "Location (m)", "Fluid temperature (°C)",
                                             "Ambient temperature (°C)", "Coefficient (W/(m·K))",
                                             "Surface temperature (°C)"};
    const NodeSharesOf shares(state);
    sheet.firstNodes.header = header;
    // The first table shows nodes 0 to 9, or every node when there are at most ten. The second
    // starts no earlier than node 10, so the two never overlap: 15 elements give 0..9 and 10..15,
    // and 100 give 0..9 and 91..100.
    for (std::int64_t i = 0; i <= std::min(last, shownNodes - 1); ++i) sheet.firstNodes.rows.push_back(nodeRow(state, shares, i));
    if (last >= shownNodes) {
        sheet.lastNodes.header = header;
        for (std::int64_t i = std::max(shownNodes, last - shownNodes + 1); i <= last; ++i) {
            sheet.lastNodes.rows.push_back(nodeRow(state, shares, i));
        }
    }
    return sheet;
}

}  // namespace

// The results file is not considered, only the three optional outputs.
bool CaseOutputs::toStandardOutput() const {
    const auto standard = [](const std::optional<OutputTarget>& t) { return t && t->toStandardOutput(); };
    return standard(csv) || standard(plot) || standard(report);
}

// The results target comes first, then each asked-for target in the order csv, plot, report.
std::vector<OutputTarget> CaseOutputs::targets() const {
    std::vector<OutputTarget> all{results};
    for (const auto* asked : {&csv, &plot, &report}) {
        if (*asked) all.push_back(**asked);
    }
    return all;
}

void writeCaseOutputs(RecordWriter& writer, const RunState& state, const RunRecord& record,
                      const CaseOutputs& outputs) {
    std::vector<Output> set;
    // The writers capture the state, the record and the cached plot by reference, so they must run
    // within writeOutputs here, while these still exist.
    set.push_back({outputs.results, [&](OutputStream& stream) { writeResultsTo(writer, state, stream); }});
    if (outputs.csv) {
        set.push_back({*outputs.csv, [&](OutputStream& stream) {
                           writeCsv(state, [&stream](std::string_view bytes) { stream.write(bytes); });
                       }});
    }
    // The plot is drawn once, for its file and the sheet.
    std::optional<std::string> plot;
    // Whichever of the plot file and the sheet is written first draws the plot; the other reuses
    // its text.
    const auto plotText = [&]() -> const std::string& {
        if (!plot) plot = plotOf(state);
        return *plot;
    };
    if (outputs.plot) set.push_back({*outputs.plot, [&](OutputStream& stream) { stream.write(plotText()); }});
    if (outputs.report) {
        set.push_back({*outputs.report, [&](OutputStream& stream) {
                           stream.write(report::renderCalculationSheet(
                               sheetOf(state, record, outputs.inputPath, plotText())));
                       }});
    }
    writeOutputs(set);
}

}  // namespace pelnar
