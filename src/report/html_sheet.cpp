/*
 * Builds the calculation sheet as one HTML string by appending to a single buffer.
 * renderCalculationSheet writes the head with the embedded style sheet, then calls the section
 * appenders in a fixed order. Each section opens with appendHeading's div and closes it with its
 * own trailing "</div>". Caller text reaches the markup through appendElement, which escapes the
 * content but not the tag or the attributes. resultId derives each result's id, and appendResults
 * keeps those ids unique within one call.
 */
#include "report/html_sheet.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <string_view>

#include "report/xml_text.h"

namespace pelnar::report {

namespace {

// Print first: A4 with its margins, black text, tables that wrap within the
// page rather than widen it, rows and the plot kept whole across pages.
constexpr std::string_view styleSheet = R"(@page { size: A4; margin: 16mm 14mm 18mm 14mm; }
html { font-family: "DejaVu Sans", "Liberation Sans", Arial, Helvetica, sans-serif; font-size: 10.5pt; color: #000000; background: #ffffff; }
body { max-width: 820px; margin: 0 auto; padding: 6mm 4mm; line-height: 1.35; }
h1 { font-size: 18pt; margin: 0 0 2mm 0; }
h2 { font-size: 13pt; margin: 7mm 0 2mm 0; padding-bottom: 1mm; border-bottom: 1.5pt solid #000000; break-after: avoid; page-break-after: avoid; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; }
th, td { border: 0.75pt solid #8c8c8c; padding: 1mm 1.6mm; text-align: left; vertical-align: top; overflow-wrap: anywhere; word-break: break-word; }
th { background: #efefef; font-weight: bold; }
tr { break-inside: avoid; page-break-inside: avoid; }
thead { display: table-header-group; }
code, .text { font-family: "DejaVu Sans Mono", "Liberation Mono", "Courier New", monospace; font-size: 9.5pt; }
.text { white-space: pre-wrap; }
.meta th { width: 28mm; }
.results th { width: 32%; }
.results th, .results td { vertical-align: baseline; }
.results td.value { width: 40%; overflow-wrap: normal; word-break: normal; }
.results .figure { font-size: 14pt; font-weight: bold; }
.line-number { width: 11mm; text-align: right; }
.input .text-column { width: 55%; }
.figures th { width: 40%; }
.nodes td, .nodes th { text-align: right; font-variant-numeric: tabular-nums; }
.nodes tr.gap td { text-align: center; }
.plot { margin: 0; break-inside: avoid; page-break-inside: avoid; }
.plot svg { display: block; width: 100%; height: auto; max-width: 800px; margin: 0 auto; }
.warnings li { margin-bottom: 1mm; }
@media print { body { max-width: none; padding: 0; } h2 { margin-top: 5mm; } }
)";

// Only `text` is escaped. Tag and attributes are inserted as given, so callers must pass
// attributes already quoted. Empty attributes give "<h2>" with no stray blank.
void appendElement(std::string& out, std::string_view tag, std::string_view attributes, std::string_view text) {
    out += '<';
    out += tag;
    if (!attributes.empty()) {
        out += ' ';
        out += attributes;
    }
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += '>';
}

// Leaves the section div open. Every section appender must end with "</div>" after its content, or
// the sections nest and the markup stops being well-formed XML.
void appendHeading(std::string& out, std::string_view id, std::string_view text) {
    out += "<div class=\"section\" id=\"";
    out += id;
    out += "\">\n";
    appendElement(out, "h2", "", text);
    out += '\n';
}

// An empty title falls back to the same "Calculation sheet" that the document title uses. The
// input path goes in a code element so it takes the monospace font.
void appendTitleBlock(std::string& out, const CalculationSheet& sheet) {
    out += "<div class=\"title-block\">\n";
    appendElement(out, "h1", "", sheet.title.empty() ? "Calculation sheet" : sheet.title);
    out += "\n<table class=\"meta\">\n<tr><th>Program</th>";
    appendElement(out, "td", "", sheet.generator);
    out += "</tr>\n<tr><th>Input</th><td>";
    appendElement(out, "code", "", sheet.inputPath);
    out += "</td></tr>\n</table>\n</div>\n";
}

// Results carry an id on their value span, so a figure can be found by id in the finished file.
void appendResults(std::string& out, const std::vector<SheetFigure>& results) {
    appendHeading(out, "results", "Results");
    out += "<table class=\"results\">\n";
    // Ids already given in this table. A repeat tries base-2, base-3 and so on until one is free.
    // For example, "Mean coefficient" twice gives "result-mean-coefficient" and then
    // "result-mean-coefficient-2".
    std::set<std::string> used;
    for (const SheetFigure& figure : results) {
        const std::string base = resultId(figure.name);
        std::string id = base;
        for (int repeat = 2; !used.insert(id).second; ++repeat) id = base + '-' + std::to_string(repeat);
        out += "<tr>";
        appendElement(out, "th", "", figure.name);
        out += "<td class=\"value\">";
        // resultId yields only a–z, 0–9 and hyphens, so the id is placed in the attribute
        // unescaped.
        appendElement(out, "span", "class=\"figure\" id=\"" + id + '"', figure.value);
        out += "</td>";
        appendElement(out, "td", "", figure.note);
        out += "</tr>\n";
    }
    out += "</table>\n</div>\n";
}

// The plot document's own XML declaration cannot stand inside HTML.
std::string_view withoutXmlDeclaration(std::string_view svg) {
    // Leading blanks are skipped first. An empty or all-blank document yields an empty view.
    const auto start = svg.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    svg.remove_prefix(start);
    // Only a declaration at the very start is removed, together with the blanks after it, so
    // "<?xml …?>\n<svg" becomes "<svg". A declaration with no "?>" leaves nothing.
    if (svg.substr(0, 5) == "<?xml") {
        const auto end = svg.find("?>");
        svg.remove_prefix(end == std::string_view::npos ? svg.size() : end + 2);
        const auto next = svg.find_first_not_of(" \t\r\n");
        svg.remove_prefix(next == std::string_view::npos ? svg.size() : next);
    }
    return svg;
}

void appendPlot(std::string& out, const std::string& svg) {
    appendHeading(out, "profile-plot", "Profile plot");
    out += "<div class=\"plot\">\n";
    out += withoutXmlDeclaration(svg);
    // out already holds the heading, so back() has a character to read. This puts the closing div
    // on its own line whatever the SVG ends with, even when the SVG is empty.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "</div>\n</div>\n";
}

// The text cell has class "text", which the style sheet sets to monospace with pre-wrap, so the
// line's spacing shows as read.
void appendInput(std::string& out, const std::vector<SheetLine>& input) {
    appendHeading(out, "input", "Input as read");
    out += "<table class=\"input\">\n<thead><tr><th class=\"line-number\">Line</th>"
           "<th class=\"text-column\">Text</th><th>Meaning</th></tr></thead>\n<tbody>\n";
    for (const SheetLine& line : input) {
        out += "<tr>";
        appendElement(out, "td", "class=\"line-number\"", std::to_string(line.number));
        appendElement(out, "td", "class=\"text\"", line.text);
        appendElement(out, "td", "", line.meaning);
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
}

// A figure's note fills the column headed "Unit".
void appendDerived(std::string& out, const std::vector<SheetFigure>& derived) {
    appendHeading(out, "derived", "Derived figures");
    out += "<table class=\"figures\">\n<thead><tr><th>Figure</th><th>Value</th><th>Unit</th></tr></thead>\n";
    for (const SheetFigure& figure : derived) {
        out += "<tr>";
        appendElement(out, "th", "", figure.name);
        appendElement(out, "td", "", figure.value);
        appendElement(out, "td", "", figure.note);
        out += "</tr>\n";
    }
    out += "</table>\n</div>\n";
}

// Serves both warnings and advisories under different ids. An empty list gives a paragraph with
// `none` instead of an empty list element.
void appendWarnings(std::string& out, std::string_view id, std::string_view heading, std::string_view none,
                    const std::vector<std::string>& warnings) {
    appendHeading(out, id, heading);
    if (warnings.empty()) {
        appendElement(out, "p", "", std::string(none));
        out += "\n</div>\n";
        return;
    }
    out += "<ul class=\"warnings\">\n";
    for (const std::string& warning : warnings) {
        appendElement(out, "li", "", warning);
        out += '\n';
    }
    out += "</ul>\n</div>\n";
}

// Each row is written with as many cells as it holds. Nothing pads a row to the header's width.
void appendRows(std::string& out, const std::vector<std::vector<std::string>>& rows) {
    for (const auto& row : rows) {
        out += "<tr>";
        for (const std::string& cell : row) appendElement(out, "td", "", cell);
        out += "</tr>\n";
    }
}

// Takes the header from `first`, or from `last` when `first` has none.
void appendNodes(std::string& out, const SheetTable& first, const SheetTable& last) {
    appendHeading(out, "nodes", "Nodes");
    const auto& header = first.header.empty() ? last.header : first.header;
    out += "<table class=\"nodes\">\n";
    if (!header.empty()) {
        out += "<thead><tr>";
        for (const std::string& name : header) appendElement(out, "th", "", name);
        out += "</tr></thead>\n";
    }
    out += "<tbody>\n";
    appendRows(out, first.rows);
    // The gap row marks the nodes left out between the two tables, so it appears only when both
    // have rows. colspan is kept at 1 or more so that a table with no header still spans validly.
    if (!first.rows.empty() && !last.rows.empty()) {
        const std::size_t columns = std::max<std::size_t>(header.size(), 1);
        out += "<tr class=\"gap\"><td colspan=\"" + std::to_string(columns) + "\">…</td></tr>\n";
    }
    appendRows(out, last.rows);
    out += "</tbody>\n</table>\n</div>\n";
}

}  // namespace

// Letters and digits are kept, with capitals lowered. Each run of anything else, including every
// byte of a non-ASCII character, becomes a single hyphen, and only between kept characters, so
// leading and trailing runs vanish. For example, "Mean coefficient (W/m·K)" gives
// "result-mean-coefficient-w-m-k". A name with no letters or digits gives "result-figure".
std::string resultId(const std::string& name) {
    std::string slug;
    bool pendingHyphen = false;
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool capital = c >= 'A' && c <= 'Z';
        if (!letter && !capital) {
            pendingHyphen = !slug.empty();
            continue;
        }
        if (pendingHyphen) slug += '-';
        pendingHyphen = false;
        slug += capital ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return "result-" + (slug.empty() ? std::string("figure") : slug);
}

std::string renderCalculationSheet(const CalculationSheet& sheet) {
    std::string out;
    // Reserves room up front for the markup plus the inlined plot, to cut down reallocation while
    // appending.
    out.reserve(64 * 1024 + sheet.plotSvg.size());
    out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
           "<meta charset=\"utf-8\"/>\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
    out += "<meta name=\"generator\" content=\"";
    appendEscaped(out, sheet.generator);
    out += "\"/>\n";
    // A title "X" gives "X — calculation sheet". The em dash depends on the utf-8 charset declared
    // above.
    appendElement(out, "title", "",
                  (sheet.title.empty() ? std::string("Calculation sheet") : sheet.title + " — calculation sheet"));
    out += "\n<style>\n";
    out += styleSheet;
    out += "</style>\n</head>\n<body>\n";
    // This call order is the sheet's section order, with warnings directly after the results.
    appendTitleBlock(out, sheet);
    appendResults(out, sheet.results);
    appendWarnings(out, "warnings", "Warnings", "No warnings.", sheet.mistakes);
    appendPlot(out, sheet.plotSvg);
    appendInput(out, sheet.input);
    appendDerived(out, sheet.derived);
    appendWarnings(out, "advisories", "Advisories", "No advisories.", sheet.advisories);
    appendNodes(out, sheet.firstNodes, sheet.lastNodes);
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace pelnar::report
