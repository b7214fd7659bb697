// pelnar against an independent computation of eleven realistic cases of the
// legacy model (validation/cases/) and six of its extensions
// (validation/extended/): the results of a run, its CSV table and the
// figures of --check, each within the tolerance the reference's notes give
// for it. The figures measured are written out for docs/validation.md
// (validation/make_page.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace pelnar {
namespace {

using Row = std::map<std::string, std::string>;

std::vector<std::string> splitLine(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(line);
    while (std::getline(stream, field, separator)) fields.push_back(field);
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

// The rows of a CSV file with a header, by column name; its lines may end
// with CR LF.
std::vector<Row> readCsv(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    const auto next = [&] {
        if (!std::getline(file, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    next();
    const auto header = splitLine(line, ',');
    std::vector<Row> rows;
    while (next()) {
        if (line.empty()) continue;
        const auto fields = splitLine(line, ',');
        Row row;
        for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) row[header[k]] = fields[k];
        rows.push_back(row);
    }
    return rows;
}

// The value after "name: " on the line that starts with it.
std::string valueAfter(const std::string& text, const std::string& name) {
    const auto at = text.find("\n" + name + ": ");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 3;
    return text.substr(start, text.find('\n', start) - start);
}

// The text of a field of the results file: record `index`, counted from 0,
// from the column given to its end, without blanks.
std::string resultsField(const std::string& results, std::size_t index, std::size_t column = 0) {
    std::istringstream stream(results);
    std::string record;
    for (std::size_t k = 0; k <= index; ++k) std::getline(stream, record);
    if (!record.empty() && record.back() == '\r') record.pop_back();
    record = record.substr(std::min(column, record.size()));
    const auto first = record.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : record.substr(first, record.find(' ', first) - first);
}

// What a case's runs give: the figures compared, as pelnar wrote them.
Row measure(const std::string& name) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / name);
    dir.write(name + "/pelnarin.txt",
              [&] {
                  std::ifstream file(testing::sourcePath("validation/cases/" + name + "/pelnarin.txt"), std::ios::binary);
                  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
              }());
    const auto run = testing::runProgram(testing::pelnarExecutable(), dir.path(), {name});
    const auto check = testing::runProgram(testing::pelnarExecutable(), dir.path(), {"--check", name});
    Row row{{"case", name}, {"status", std::to_string(run.status)}, {"check_status", std::to_string(check.status)}};
    const std::string summary = "\n" + run.out;
    const std::string account = "\n" + check.out;
    row["inner_reynolds"] = valueAfter(account, "  inner Reynolds number");
    row["inner_prandtl"] = valueAfter(account, "  inner Prandtl number");
    row["regime"] = valueAfter(account, "  regime");
    row["friction_factor"] = valueAfter(account, "  friction factor");
    row["inner_nusselt"] = valueAfter(account, "  inner Nusselt number");
    row["nodes"] = valueAfter(summary, "nodes");
    row["mean_coefficient"] = valueAfter(summary, "mean coefficient");
    row["outlet_temperature"] = valueAfter(summary, "outlet temperature");
    row["heat_to_medium"] = valueAfter(summary, "heat to medium");
    const std::string results = dir.read(name + "/pelnarout.txt");
    row["coefficient_deviation"] = resultsField(results, 2);
    row["mass_flow_rate"] = resultsField(results, 3, 26);
    row["inlet_temperature"] = resultsField(results, 6, 25);
    return row;
}

double number(const Row& row, const std::string& column) { return std::strtod(row.at(column).c_str(), nullptr); }

// A field of a row, empty where the column is missing.
std::string field(const Row& row, const std::string& column) {
    const auto found = row.find(column);
    return found == row.end() ? std::string() : found->second;
}

// A figure within its tolerance, relative to the reference or absolute.
struct Figure {
    std::string name;
    double measured;
    double reference;
    double tolerance;
    bool relative = true;
};

double differenceOf(const Figure& f) {
    return f.relative ? (f.measured - f.reference) / f.reference : f.measured - f.reference;
}

void expectWithin(const std::string& name, const Figure& f) {
    const double difference = differenceOf(f);
    EXPECT_LE(std::fabs(difference), f.tolerance)
        << std::setprecision(10) << name << ": " << f.name << ": pelnar " << f.measured << ", reference "
        << f.reference << ", " << (f.relative ? "relative" : "absolute") << " difference " << difference
        << ", tolerance " << f.tolerance;
}

TEST(Validation, EveryCaseAgreesWithTheReference) {
    const auto reference = readCsv(testing::sourcePath("validation/reference.csv"));
    ASSERT_EQ(reference.size(), 11U);
    std::ofstream measured(PELNAR_VALIDATION_OUTPUT);
    const char* columns[] = {"case",           "regime",           "inner_reynolds",        "inner_prandtl",
                             "friction_factor", "inner_nusselt",   "nodes",                 "mean_coefficient",
                             "coefficient_deviation", "mass_flow_rate", "inlet_temperature", "outlet_temperature",
                             "heat_to_medium"};
    for (std::size_t k = 0; k < std::size(columns); ++k) measured << (k == 0 ? "" : ",") << columns[k];
    measured << "\n";
    for (const Row& ref : reference) {
        const std::string& name = ref.at("case");
        const Row got = measure(name);
        for (std::size_t k = 0; k < std::size(columns); ++k) measured << (k == 0 ? "" : ",") << got.at(columns[k]);
        measured << "\n";
        ASSERT_EQ(got.at("status"), "0") << name << ": the run did not end normally";
        ASSERT_EQ(got.at("check_status"), "0") << name << ": the check did not end normally";
        EXPECT_EQ(got.at("regime"), ref.at("regime")) << name << ": regime";
        EXPECT_EQ(got.at("nodes"), ref.at("nodes")) << name << ": nodes";
        const double mean = number(got, "mean_coefficient");
        const double inlet = number(got, "inlet_temperature");
        std::vector<Figure> figures = {
            {"inner Reynolds number", number(got, "inner_reynolds"), number(ref, "inner_reynolds"), 1e-6},
            {"inner Prandtl number", number(got, "inner_prandtl"), number(ref, "inner_prandtl"), 1e-6},
            {"inner Nusselt number", number(got, "inner_nusselt"), number(ref, "inner_nusselt"), 1e-3},
            {"mass flow rate", number(got, "mass_flow_rate"), number(ref, "mass_flow_rate"), 1e-6},
            {"mean coefficient", mean, number(ref, "mean_coefficient"), 1e-3},
            {"coefficient deviation", number(got, "coefficient_deviation"), number(ref, "coefficient_deviation"),
             1e-3 * mean, false},
            {"outlet temperature's change from the inlet", number(got, "outlet_temperature") - inlet,
             number(ref, "outlet_temperature") - number(ref, "inlet_temperature"), 1e-3},
            {"heat to the medium", number(got, "heat_to_medium"), number(ref, "heat_to_medium"), 1e-3},
        };
        if (ref.at("regime") == "turbulent") {
            figures.push_back({"friction factor", number(got, "friction_factor"), number(ref, "friction_factor"), 5e-4});
        }
        for (const Figure& figure : figures) expectWithin(name, figure);
    }
}

// ---- The extended cases ----------------------------------------------------------

// The outer diameter of the pipe as --check gives it: the outer end of the
// last layer's diameters.
std::string outerDiameter(const std::string& account) {
    const std::string marker = " diameters: ";
    const auto at = account.rfind(marker);
    if (at == std::string::npos) return {};
    const auto to = account.find(" to ", at);
    const auto end = account.find('\n', at);
    if (to == std::string::npos || to > end) return {};
    return account.substr(to + 4, end - to - 4);
}

// A CSV field, quoted where it holds a comma (the regime changes may).
std::string csvField(const std::string& text) {
    return text.find(',') == std::string::npos ? text : '"' + text + '"';
}

// What an extended case's runs give: the summary, results file and CSV table
// of a run, and the account of --check, as pelnar wrote them. A line of
// --check that a case without a viscosity table does not have (the last
// node's inner Reynolds number and regime) is the first node's: its
// viscosity, and so those figures, are the same at every node.
Row measureExtended(const std::string& name) {
    testing::TempDir dir;
    const std::string text = testing::readFile(testing::sourcePath("validation/extended/" + name + "/case.toml"));
    dir.write("case.toml", text);
    const auto run = testing::runProgram(testing::pelnarExecutable(), dir.path(), {"case.toml", "--csv", "nodes.csv"});
    const auto check = testing::runProgram(testing::pelnarExecutable(), dir.path(), {"--check", "case.toml"});
    Row row{{"case", name},
            {"status", std::to_string(run.status)},
            {"check_status", std::to_string(check.status)},
            {"errors", run.err + check.err}};
    const std::string summary = "\n" + run.out;
    const std::string account = "\n" + check.out;
    row["nodes"] = valueAfter(summary, "nodes");
    row["mean_coefficient"] = valueAfter(summary, "mean coefficient");
    row["outlet_temperature"] = valueAfter(summary, "outlet temperature");
    row["heat_to_medium"] = valueAfter(summary, "heat to medium");
    const std::string results = dir.read("case.pelnarout.txt");
    row["coefficient_deviation"] = resultsField(results, 2);
    row["mass_flow_rate"] = resultsField(results, 3, 26);
    row["outer_diameter"] = outerDiameter(account);
    row["first_inner_reynolds"] = valueAfter(account, "  inner Reynolds number");
    row["first_regime"] = valueAfter(account, "  regime");
    const bool table = text.find("viscosity_table") != std::string::npos;
    row["last_inner_reynolds"] =
        table ? valueAfter(account, "  inner Reynolds number, last node") : row["first_inner_reynolds"];
    row["last_regime"] = table ? valueAfter(account, "  regime, last node") : row["first_regime"];
    row["regime_changes"] = table ? valueAfter(account, "  regime changes") : "none";
    const auto nodes = readCsv(dir.path() / "nodes.csv");
    row["csv_rows"] = std::to_string(nodes.size());
    const Row first = nodes.empty() ? Row{} : nodes.front();
    const Row last = nodes.empty() ? Row{} : nodes.back();
    row["inlet_temperature"] = field(first, "fluid_temperature");
    row["first_coefficient"] = field(first, "coefficient");
    row["first_ambient_temperature"] = field(first, "ambient_temperature");
    row["first_surface_temperature"] = field(first, "surface_temperature");
    row["last_ambient_temperature"] = field(last, "ambient_temperature");
    row["last_surface_temperature"] = field(last, "surface_temperature");
    return row;
}

// The measured value rounded to as many decimals as the reference's text has.
std::string toDigitsOf(double measured, const std::string& reference) {
    const auto point = reference.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(reference.size() - point - 1);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, measured);
    return text;
}

// Figures outside the tolerance the reference's notes give, each understood,
// with the bound that keeps it from growing unseen. The last node's inner
// Reynolds number of a line whose viscosity follows its temperature carries
// the difference of that node's fluid temperature from the reference's
// through the viscosity table's slope: pelnar's outlet temperatures lie
// 3.5e-4 K and 1.0e-3 K from the reference's, well within the outlet
// temperature's own tolerance, and that moves the number by 1.3e-5 and
// 4.6e-5, beyond the 1e-6 that holds where it follows from the inputs alone
// (at pelnar's own outlet temperature the table gives pelnar's number to
// 5e-8). A figure of this list that comes within its tolerance fails the
// test, so that it is taken off the list.
struct KnownDifference {
    const char* caseName;
    const char* figure;
    double bound;
};
constexpr KnownDifference knownDifferences[] = {
    {"crude-line-cooling", "inner Reynolds number at the last node", 1e-4},
    {"oil-line-turning-laminar", "inner Reynolds number at the last node", 1e-4},
};

const KnownDifference* knownDifference(const std::string& name, const std::string& figure) {
    for (const auto& known : knownDifferences) {
        if (name == known.caseName && figure == known.figure) return &known;
    }
    return nullptr;
}

TEST(Validation, EveryExtendedCaseAgreesWithTheReference) {
    const auto reference = readCsv(testing::sourcePath("validation/extended/reference.csv"));
    ASSERT_EQ(reference.size(), 6U);
    // Beside the legacy cases' figures, where validation/make_page.py looks.
    std::ofstream measured(std::filesystem::path(PELNAR_VALIDATION_OUTPUT)
                               .replace_filename("validation-measured-extended.csv"));
    const char* columns[] = {"case",
                             "nodes",
                             "outer_diameter",
                             "mass_flow_rate",
                             "first_inner_reynolds",
                             "last_inner_reynolds",
                             "first_regime",
                             "last_regime",
                             "regime_changes",
                             "first_coefficient",
                             "mean_coefficient",
                             "coefficient_deviation",
                             "inlet_temperature",
                             "outlet_temperature",
                             "heat_to_medium",
                             "first_ambient_temperature",
                             "first_surface_temperature",
                             "last_ambient_temperature",
                             "last_surface_temperature"};
    for (std::size_t k = 0; k < std::size(columns); ++k) measured << (k == 0 ? "" : ",") << columns[k];
    measured << "\n";
    for (const Row& ref : reference) {
        const std::string& name = ref.at("case");
        const Row got = measureExtended(name);
        for (std::size_t k = 0; k < std::size(columns); ++k) {
            measured << (k == 0 ? "" : ",") << csvField(got.at(columns[k]));
        }
        measured << "\n";
        ASSERT_EQ(got.at("status"), "0") << name << ": the run did not end normally: " << got.at("errors");
        ASSERT_EQ(got.at("check_status"), "0") << name << ": the check did not end normally: " << got.at("errors");

        // The figures that must be the same, digit for digit.
        const struct {
            const char* figure;
            std::string measured;
            std::string reference;
        } exact[] = {
            {"nodes", got.at("nodes"), ref.at("nodes")},
            {"rows of the CSV table", got.at("csv_rows"), ref.at("nodes")},
            {"outer diameter", toDigitsOf(number(got, "outer_diameter"), ref.at("outer_diameter")),
             ref.at("outer_diameter")},
            {"regime at the first node", got.at("first_regime"), ref.at("first_regime")},
            {"regime at the last node", got.at("last_regime"), ref.at("last_regime")},
        };
        for (const auto& e : exact) {
            EXPECT_EQ(e.measured, e.reference) << name << ": " << e.figure << ": pelnar " << e.measured
                                               << ", reference " << e.reference << ", which must be the same";
        }
        // --check says where the regime changes exactly when it does.
        EXPECT_EQ(got.at("regime_changes") == "none", ref.at("first_regime") == ref.at("last_regime"))
            << name << ": regime changes: " << got.at("regime_changes");

        // Temperatures are compared as differences: the outlet's from the
        // inlet, a surface's from the ambient temperature at its node.
        const double mean = number(got, "mean_coefficient");
        const double inlet = number(got, "inlet_temperature");
        const double firstAmbient = number(got, "first_ambient_temperature");
        const double lastAmbient = number(got, "last_ambient_temperature");
        const Figure figures[] = {
            {"mass flow rate", number(got, "mass_flow_rate"), number(ref, "mass_flow_rate"), 1e-6},
            {"inner Reynolds number at the first node", number(got, "first_inner_reynolds"),
             number(ref, "first_inner_reynolds"), 1e-6},
            {"inner Reynolds number at the last node", number(got, "last_inner_reynolds"),
             number(ref, "last_inner_reynolds"), 1e-6},
            {"coefficient at the first node", number(got, "first_coefficient"), number(ref, "first_coefficient"),
             1e-3},
            {"mean coefficient", mean, number(ref, "mean_coefficient"), 1e-3},
            {"coefficient deviation", number(got, "coefficient_deviation"), number(ref, "coefficient_deviation"),
             1e-3 * mean, false},
            {"outlet temperature's change from the inlet", number(got, "outlet_temperature") - inlet,
             number(ref, "outlet_temperature") - inlet, 1e-3},
            {"heat to the medium", number(got, "heat_to_medium"), number(ref, "heat_to_medium"), 1e-3},
            {"first node's surface temperature's difference from the ambient",
             number(got, "first_surface_temperature") - firstAmbient,
             number(ref, "first_surface_temperature") - firstAmbient, 1e-3},
            {"last node's surface temperature's difference from the ambient",
             number(got, "last_surface_temperature") - lastAmbient,
             number(ref, "last_surface_temperature") - lastAmbient, 1e-3},
        };
        for (const Figure& figure : figures) {
            const KnownDifference* known = knownDifference(name, figure.name);
            if (known == nullptr) {
                expectWithin(name, figure);
                continue;
            }
            const double difference = std::fabs(differenceOf(figure));
            EXPECT_GT(difference, figure.tolerance)
                << name << ": " << figure.name << " is now within its tolerance: take it off the known differences";
            EXPECT_LE(difference, known->bound)
                << std::setprecision(10) << name << ": " << figure.name << ": pelnar " << figure.measured
                << ", reference " << figure.reference << ", relative difference " << difference
                << ", beyond its tolerance " << figure.tolerance << " and now beyond the bound " << known->bound
                << " of a known difference";
        }
    }
}

}  // namespace
}  // namespace pelnar
