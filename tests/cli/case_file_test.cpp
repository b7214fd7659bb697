// The case file's reader in process: every fault with its message, line and
// column; numbers taken from their digits as the legacy reader takes them;
// units converted; the key table against the schema.
#include "cli/case_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/case_keys.h"
#include "cli/case_template.h"
#include "io/record_reader.h"
#include "runtime/run_end.h"
#include "support/process.h"

namespace pelnar {
namespace {

// The worked example as a case file, with SI numbers.
const std::string workedCase = R"(title = "The worked example"
inlet_temperature = 60.0

[pipe]
bore = 0.1
roughness = 4.5e-5
length = 1_000.0
angle = 0
element_length = 10.0

[[layers]]
name = "Steel"
conductivity = 45.0
thickness = 0.006

[[layers]]
name = "Coating"
conductivity = 0.25
thickness = 0.02

[fluid]
name = "Water"
density = 998.0
viscosity = 0.001
conductivity = 0.6
specific_heat = 4180.0
flow_rate = 0.01

[medium]
name = "Seawater"
density = 1025.0
viscosity = 0.00108
conductivity = 0.6
specific_heat = 3990.0

[ambient.temperature]
degree = 0
points = [[0.0, 10.0], [500.0, 10.0], [1000.0, 10.0]]

[ambient.velocity]
degree = 0
points = [[0.0, 0.5], [1000.0, 0.5]]
)";

// The worked example with one line replaced (counted from 1), or a line put
// before it.
std::string workedCaseWith(int line, const std::string& text, bool insert = false) {
    std::string out;
    int number = 1;
    std::size_t start = 0;
    while (start < workedCase.size()) {
        const auto end = workedCase.find('\n', start);
        const std::string original = workedCase.substr(start, end - start);
        if (number == line) {
            out += text + "\n";
            if (insert) out += original + "\n";
        } else {
            out += original + "\n";
        }
        start = end + 1;
        ++number;
    }
    return out;
}

std::string faultOf(const std::string& text) {
    try {
        readCaseFile(text, "case.toml");
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.exitStatus, 1);
        return end.report;
    }
    return "no fault";
}

TEST(CaseFile, EveryFaultWithItsPlace) {
    const struct {
        const char* what;
        std::string text;
        std::string report;
    } cases[] = {
        {"a syntax error", workedCaseWith(6, "roughness = = 4.5e-5"),
         "pelnar: case.toml:6:13: Error while parsing value: could not determine value type\n"},
        {"a missing key", workedCaseWith(5, "# no bore"),
         "pelnar: case.toml:4:1: missing key pipe.bore (a length, in m)\n"},
        {"a misspelt key", workedCaseWith(26, "specific_hea = 4180.0"),
         "pelnar: case.toml:26:1: unknown key fluid.specific_hea: did you mean specific_heat?\n"},
        {"a misspelt key of a layer", workedCaseWith(19, "thikness = 0.02"),
         "pelnar: case.toml:19:1: unknown key layers.2.thikness: did you mean thickness?\n"},
        {"an unknown key", workedCaseWith(2, "colour = \"blue\"", true),
         "pelnar: case.toml:2:1: unknown key colour\n"},
        {"a value of the wrong type", workedCaseWith(23, "density = true"),
         "pelnar: case.toml:23:11: fluid.density must be a number in kg/m3, or a text \"<number> <unit>\" with a "
         "unit of density, not true or false\n"},
        {"a text that is no number with a unit", workedCaseWith(23, "density = \"heavy\""),
         "pelnar: case.toml:23:11: fluid.density must be a number in kg/m3, or a text \"<number> <unit>\" with a "
         "unit of density, not a text \"heavy\"\n"},
        {"a unit of the wrong quantity", workedCaseWith(24, "viscosity = \"1 kJ/(kg K)\""),
         "pelnar: case.toml:24:13: fluid.viscosity: \"kJ/(kg K)\" is not a unit of viscosity (Pa s)\n"},
        {"points that are not pairs", workedCaseWith(38, "points = [[0.0, 10.0], [500.0]]"),
         "pelnar: case.toml:38:24: ambient.temperature.points, point 2 must be a pair [position, temperature]\n"},
        {"no layer",
         "layers = []\n" + workedCase.substr(0, workedCase.find("[[layers]]")) +
             workedCase.substr(workedCase.find("[fluid]")),
         "pelnar: case.toml:1:10: layers: at least one layer is needed\n"},
        {"a name too long", workedCaseWith(17, "name = \"Anti-corrosion\""),
         "pelnar: case.toml:17:8: layers.2.name: \"Anti-corrosion\" is 14 bytes long; a name holds at most 10\n"},
        {"a name too long in bytes", workedCaseWith(22, "name = \"Wässrig-öl\""),
         "pelnar: case.toml:22:8: fluid.name: \"Wässrig-öl\" is 12 bytes long; a name holds at most 10\n"},
        {"a real for a degree", workedCaseWith(37, "degree = 1.0"),
         "pelnar: case.toml:37:10: ambient.temperature.degree must be a whole number, not a number 1.0\n"},
        {"inf", workedCaseWith(7, "length = inf"), "pelnar: case.toml:7:10: pipe.length must be a finite number, not inf\n"},
        {"nan", workedCaseWith(8, "angle = nan"), "pelnar: case.toml:8:9: pipe.angle must be a finite number, not nan\n"},
        {"a number beyond a double", workedCaseWith(7, "length = 1e400"),
         "pelnar: case.toml:7:15: Error while parsing floating-point: '1e400' could not be interpreted as a value\n"},
        {"a single-precision value beyond its range", workedCaseWith(23, "density = 1e39"),
         "pelnar: case.toml:23:11: fluid.density: 1e39 lies beyond the range of single precision (about 3.4e38), "
         "in which the model keeps this value\n"},
        {"a missing table", workedCase.substr(0, workedCase.find("[ambient.velocity]")),
         "pelnar: case.toml:36:1: missing table ambient.velocity\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(faultOf(c.text), c.report) << c.what;
}

// A number without a unit is taken from its digits, as the legacy reader
// takes them: for a single-precision value, that double rounded once more;
// TOML's digit separators go.
TEST(CaseFile, NumbersAsTheLegacyReaderTakesThem) {
    const CaseData data = readCaseFile(workedCaseWith(27, "flow_rate = 0.010_000_000_1"), "case.toml");
    EXPECT_EQ(data.length.digits, "1000.0");
    EXPECT_EQ(data.length.value, 1000.0);
    EXPECT_EQ(data.angle.digits, "0");
    EXPECT_EQ(data.fluid.flowRate.digits, "0.0100000001");
    EXPECT_EQ(static_cast<float>(data.fluid.flowRate.value), *real32OfText("0.0100000001"));
    EXPECT_EQ(data.fluid.name, "Water");
    ASSERT_EQ(data.layers.size(), 2U);
    EXPECT_EQ(data.layers[1].thickness.value, 0.02);
    EXPECT_EQ(data.temperature.points.size(), 3U);
    EXPECT_EQ(data.velocity.points[1].value.value, 0.5);
}

TEST(CaseFile, ValuesWithUnitsAreConverted) {
    std::string text = workedCaseWith(5, "bore = \"100 mm\"");
    text = text.replace(text.find("inlet_temperature = 60.0"), 24, "inlet_temperature = \"140 degF\"");
    const CaseData data = readCaseFile(text, "case.toml");
    EXPECT_DOUBLE_EQ(data.bore.value, 0.1);
    EXPECT_TRUE(data.bore.digits.empty());
    EXPECT_EQ(data.bore.written, "100 mm");
    EXPECT_NEAR(data.inletTemperature.value, 60.0, 1e-12);
}

// Every key the reader knows is in the schema, and the reverse; and the
// template of pelnar new holds every key.
TEST(CaseFile, SchemaKnowsTheReadersKeys) {
    std::ifstream file(testing::sourcePath("docs/case.schema.json"));
    const nlohmann::json schema = nlohmann::json::parse(file);
    std::set<std::string> inSchema;
    const auto walk = [&](const auto& self, const nlohmann::json& node, const std::string& prefix) -> void {
        if (!node.contains("properties")) return;
        for (const auto& [name, child] : node["properties"].items()) {
            const std::string path = prefix.empty() ? name : prefix + "." + name;
            if (child.contains("properties")) {
                self(self, child, path);
            } else if (child.value("type", "") == "array" && child.contains("items") &&
                       child["items"].contains("properties")) {
                self(self, child["items"], path);
            } else {
                inSchema.insert(path);
            }
        }
    };
    walk(walk, schema, "");
    std::set<std::string> known;
    std::set<std::string> required;
    for (const CaseKey& key : caseKeys()) known.insert(std::string(key.path));
    EXPECT_EQ(inSchema, known);
    const std::string template_ = caseTemplate("case.schema.json");
    for (const CaseKey& key : caseKeys()) {
        const std::string name(key.path.substr(key.path.find_last_of('.') + 1));
        EXPECT_NE(template_.find("\n" + name + " = "), std::string::npos) << key.path;
    }
}

}  // namespace
}  // namespace pelnar
