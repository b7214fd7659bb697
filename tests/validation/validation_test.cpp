// pelnar against an independent computation of eleven realistic cases
// (validation/): the results of a run and the derived figures of --check,
// each within the tolerance the reference's notes give for it. The figures
// measured are written out for docs/validation.md (validation/make_page.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The rows of a CSV file with a header, by column name.
std::vector<Row> readCsv(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    const auto header = splitLine(line, ',');
    std::vector<Row> rows;
    while (std::getline(file, line)) {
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

// A figure within its tolerance, relative to the reference or absolute.
struct Figure {
    std::string name;
    double measured;
    double reference;
    double tolerance;
    bool relative = true;
};

void expectWithin(const std::string& name, const Figure& f) {
    const double difference = f.relative ? (f.measured - f.reference) / f.reference : f.measured - f.reference;
    EXPECT_LE(std::fabs(difference), f.tolerance)
        << name << ": " << f.name << ": pelnar " << f.measured << ", reference " << f.reference << ", "
        << (f.relative ? "relative" : "absolute") << " difference " << difference << ", tolerance " << f.tolerance;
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

}  // namespace
}  // namespace pelnar
