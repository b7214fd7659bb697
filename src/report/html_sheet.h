#pragma once

#include <string>
#include <vector>

namespace pelnar::report {

struct SheetLine {  // an input line as read
    int number;
    std::string text;
    std::string meaning;
};

struct SheetFigure {  // value already formatted by the caller
    std::string name;
    std::string value;
    std::string note;  // its unit, or a note
};

struct SheetTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

struct CalculationSheet {
    std::string title;                  // e.g. "Water in Seawater"
    std::string generator;              // e.g. "pelnar 1.0.0"
    std::string inputPath;              // as given on the command line
    std::vector<SheetLine> input;       // the input as read, with line numbers
    std::vector<SheetFigure> derived;   // derived figures, with their units
    std::vector<std::string> mistakes;  // likely mistakes in the input; none: "No warnings."
    std::vector<std::string> advisories;  // limits of the model's accuracy; none: "No advisories."
    std::vector<SheetFigure> results;   // headline results
    std::string plotSvg;                // a whole SVG document, inlined without its XML declaration
    SheetTable firstNodes;
    SheetTable lastNodes;               // empty when every node is in firstNodes
};

// One self-contained HTML5 file (no external resource, no script), printable
// on A4: title block, results, warnings (next to the results, where a
// reviewer looks first), profile plot, input as read, derived figures,
// advisories, nodes. Each result's value is an element of class "figure" with the
// id "result-" and the figure's name in lower-case letters and digits joined
// by hyphens (e.g. "result-mean-coefficient"; "-2", "-3" … on repeats).
// All text is escaped; the markup is also well-formed XML.
std::string renderCalculationSheet(const CalculationSheet& sheet);

// The id that renderCalculationSheet gives a result of this name, before any
// repeat suffix.
std::string resultId(const std::string& name);

}  // namespace pelnar::report
