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

#include "cli/case_convert.h"
#include "cli/case_keys.h"
#include "cli/case_template.h"
#include "cli/study_keys.h"
#include "io/record_reader.h"
#include "model/viscosity_table.h"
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
        // Only the one numbered line is touched; every other line is copied as it stood, with its
        // newline put back.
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

// Reads the text as "case.toml" and returns the whole report of the RunEnd it throws, which must
// carry exit status 1; a text that reads without fault yields "no fault", so a missing refusal
// shows up as a visible mismatch.
std::string faultOf(const std::string& text) {
    try {
        readCaseFile(text, "case.toml");
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.exitStatus, 1);
        return end.report;
    }
    return "no fault";
}

// Each report is compared whole: the "pelnar: " prefix, the file name, line and column, the
// message and its trailing newline.
TEST(CaseFile, EveryFaultWithItsPlace) {
    // The what text only labels a failing case in the test output.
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
    // The flow rate's digit separators must drop out of the kept digits, as must those of length's
    // "1_000.0".
    const CaseData data = readCaseFile(workedCaseWith(27, "flow_rate = 0.010_000_000_1"), "case.toml");
    EXPECT_EQ(data.length.digits, "1000.0");
    EXPECT_EQ(data.length.value, 1000.0);
    // A whole number keeps its digits as written, with no ".0" added.
    EXPECT_EQ(data.angle.digits, "0");
    EXPECT_EQ(data.fluid.flowRate.digits, "0.0100000001");
    // The double, rounded to float, must match a float read straight from the same digits, so the
    // value matches the legacy reader's single-precision one.
    EXPECT_EQ(static_cast<float>(data.fluid.flowRate.value), *real32OfText("0.0100000001"));
    EXPECT_EQ(data.fluid.name, "Water");
    ASSERT_EQ(data.layers.size(), 2U);
    // Index 1 is the second layer, the coating, whose thickness is 0.02.
    EXPECT_EQ(data.layers[1].thickness.value, 0.02);
    EXPECT_EQ(data.temperature.points.size(), 3U);
    // The second velocity point; its value member carries the number 0.5.
    EXPECT_EQ(data.velocity.points[1].value.value, 0.5);
}

TEST(CaseFile, ValuesWithUnitsAreConverted) {
    // A length given as text with a unit: "100 mm" must come out as 0.1 m.
    std::string text = workedCaseWith(5, "bore = \"100 mm\"");
    // The 24 characters replaced are exactly "inlet_temperature = 60.0": 17 for the key, 3 for " =
    // ", 4 for the number.
    text = text.replace(text.find("inlet_temperature = 60.0"), 24, "inlet_temperature = \"140 degF\"");
    const CaseData data = readCaseFile(text, "case.toml");
    EXPECT_DOUBLE_EQ(data.bore.value, 0.1);
    // A value taken from a unit text has no digits of its own; its written form keeps the text as
    // given.
    EXPECT_TRUE(data.bore.digits.empty());
    EXPECT_EQ(data.bore.written, "100 mm");
    // 140 degF is (140 - 32) / 1.8 = 60 degC, but not exactly in doubles, hence a tolerance rather
    // than equality.
    EXPECT_NEAR(data.inletTemperature.value, 60.0, 1e-12);
}

// ---- The model's extensions -----------------------------------------------------

// The worked example with a [surroundings] table at its end (its first key
// on line 45).
std::string withSurroundings(const std::string& keys) { return workedCase + "\n[surroundings]\n" + keys; }

// The text without one of its tables, "[medium]" or "[ambient.velocity]":
// from its name up to the next table.
std::string without(std::string text, const std::string& table) {
    // The table's header must be in the text. The cut runs up to and including the newline before
    // the next header, so that header moves into the removed one's place; for the last table, such
    // as [ambient.velocity] in the worked example, everything from the header to the end goes.
    const auto begin = text.find(table);
    const auto end = text.find("\n[", begin + 1);
    return text.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

// Still surroundings with units everywhere: a viscosity table, the medium's
// expansion coefficient, no velocity table, an emissivity.
std::string withExpansionCoefficient(std::string text, const std::string& value) {
    return text.insert(text.find("\n\n[ambient.temperature]"), "\nexpansion_coefficient = " + value);
}

const std::string stillCase = withExpansionCoefficient(
    without(withSurroundings("kind = \"still\"\nemissivity = \"90 %\"\n"), "[ambient.velocity]")
        .replace(workedCase.find("viscosity = 0.001\n"), 18,
                 "viscosity_table = [[20, \"1.0 mPa s\"], [\"140 degF\", 0.00047]]\n"),
    "\"0.0001 1/degF\"");

// A buried pipe: neither [medium] nor [ambient.velocity]. Its surroundings
// table on line 34, its keys from line 35.
const std::string buriedCase =
    without(without(workedCase, "[medium]"), "[ambient.velocity]") +
    "\n[surroundings]\nkind = \"buried\"\ndepth = \"120 cm\"\nsoil_conductivity = 1.5\n";

// What the reader tells the run's record, one text per record:
// "LINE what: name value, ...".
struct TextRecords final : InputObserver {
    // Records in the order they arrive, which is the order of the reader's calls, not the order of
    // their lines in the file.
    std::vector<std::string> texts;
    // The first field follows " = " when it has no name (as in "2 inlet temperature = 60") and ":
    // " when it has one; later fields follow ", ". A named field is written as its name, a space,
    // then its value.
    void recordRead(const InputRecord& record) override {
        std::string text = std::to_string(record.line) + " " + record.what;
        for (std::size_t k = 0; k < record.fields.size(); ++k) {
            text += (k == 0 ? (record.fields[k].first.empty() ? " = " : ": ") : ", ");
            if (!record.fields[k].first.empty()) text += std::string(record.fields[k].first) + " ";
            text += record.fields[k].second;
        }
        texts.push_back(text);
    }
};

// The reads of the run from the fluid on, as the run makes them.
struct ReadFromFluid {
    // Holds what each read fills in, plus the velocity table answers and the records made along
    // the way.
    ConveyedFluid fluid;
    Fluid medium;
    float inlet = 0.0F;
    ModelExtensions extensions;
    std::int32_t velocityRows = 0;
    bool hasVelocityTable = false;
    std::vector<std::string> records;
};

// Makes the reads in this order, fluid, then medium and inlet, then extensions, then the velocity
// table questions; the records' order in the tests below follows from it.
ReadFromFluid readFromFluid(const CaseData& data) {
    TextRecords records;
    CaseFileReader reader(data, &records);
    ReadFromFluid read;
    // The buried test expects emissivity 0.0 after the read, which this preset would break if the
    // reader set fields one at a time.
    read.extensions.surroundings.emissivity = 0.5;  // to be replaced whole
    reader.readFluid(read.fluid);
    reader.readMediumAndInlet(read.medium, read.inlet);
    reader.readExtensions(read.extensions);
    read.hasVelocityTable = reader.hasVelocityTable();
    // Counting rows also records them; the worked case's two velocity rows make its fourth and
    // fifth records.
    read.velocityRows = reader.countRows(InputTable::AmbientVelocity);
    read.records = records.texts;
    return read;
}

TEST(CaseFileExtensions, StillSurroundingsWithAViscosityTable) {
    // The case file keeps each table point as written; the second point's temperature stays "140
    // degF".
    const CaseData data = readCaseFile(stillCase, "case.toml");
    EXPECT_EQ(data.surroundingsKind(), SurroundingsKind::Still);
    EXPECT_TRUE(data.hasMedium);
    EXPECT_FALSE(data.hasVelocity);
    ASSERT_EQ(data.fluid.viscosityTable.size(), 2U);
    EXPECT_EQ(data.fluid.viscosityTable[1].temperature.written, "140 degF");

    const ReadFromFluid read = readFromFluid(data);
    const Surroundings& surroundings = read.extensions.surroundings;
    EXPECT_EQ(surroundings.kind, SurroundingsKind::Still);
    // The "90 %" of the case file becomes the fraction 0.9.
    EXPECT_EQ(surroundings.emissivity, 0.9);
    // Per degree Fahrenheit is 1.8 times per kelvin.
    EXPECT_DOUBLE_EQ(surroundings.expansionCoefficient, 0.00018);
    // Still surroundings have no depth; it stays 0.
    EXPECT_EQ(surroundings.depth, 0.0);
    ASSERT_EQ(read.extensions.viscosityTable.size(), 2U);
    EXPECT_EQ(read.extensions.viscosityTable[0].temperature, 20.0);
    EXPECT_DOUBLE_EQ(read.extensions.viscosityTable[0].viscosity, 0.001);
    // Exact equality pins the double that 140 degF converts to, just above 60.
    EXPECT_EQ(read.extensions.viscosityTable[1].temperature, 60.000000000000043);
    EXPECT_EQ(read.extensions.viscosityTable[1].viscosity, 0.00047);
    // The inner flow before the march is the inlet node's.
    EXPECT_EQ(read.fluid.viscosity, viscosityAt(read.extensions.viscosityTable, 60.0));
    EXPECT_FALSE(read.hasVelocityTable);
    EXPECT_EQ(read.velocityRows, 0);
    EXPECT_EQ(read.records, (std::vector<std::string>{
                                "21 conveyed fluid: name Water, density 998, viscosity 0.00047000000000000026 at the "
                                "inlet temperature (from the table), conductivity 0.6, specific heat 4180, flow rate 0.01",
                                "29 surrounding medium: name Seawater, density 1025, viscosity 0.00108, conductivity "
                                "0.6, specific heat 3990",
                                "2 inlet temperature = 60",
                                "41 surroundings: kind still, emissivity 0.9 (90 %)",
                                "35 expansion coefficient of the medium = 0.00017999999999999998 (0.0001 1/degF)",
                                "24 viscosity table point 1: temperature 20, viscosity 0.001 (1.0 mPa s)",
                                "24 viscosity table point 2: temperature 60.00000000000004 (140 degF), viscosity "
                                "0.00047",
                            }));
}

TEST(CaseFileExtensions, ABuriedPipe) {
    // buriedCase has neither [medium] nor [ambient.velocity], so both flags read false.
    const CaseData data = readCaseFile(buriedCase, "case.toml");
    EXPECT_FALSE(data.hasMedium);
    EXPECT_FALSE(data.hasVelocity);
    const ReadFromFluid read = readFromFluid(data);
    EXPECT_EQ(read.extensions.surroundings.kind, SurroundingsKind::Buried);
    // "120 cm" becomes 1.2 m, compared with a tolerance because of the unit conversion.
    EXPECT_DOUBLE_EQ(read.extensions.surroundings.depth, 1.2);
    EXPECT_EQ(read.extensions.surroundings.soilConductivity, 1.5);
    // Zero rather than the 0.5 preset: the surroundings are replaced whole, not just in the fields
    // the case gives.
    EXPECT_EQ(read.extensions.surroundings.emissivity, 0.0);
    EXPECT_TRUE(read.extensions.viscosityTable.empty());
    // The ground in place of a medium: named, its properties none.
    EXPECT_EQ(std::string(read.medium.name.begin(), read.medium.name.end()), "Ground    ");
    EXPECT_EQ(read.medium.density, 0.0F);
    EXPECT_EQ(read.medium.viscosity, 0.0);
    EXPECT_EQ(read.medium.conductivity, 0.0);
    // With no viscosity table, the fluid keeps its plain 0.001.
    EXPECT_EQ(read.fluid.viscosity, 0.001);
    EXPECT_EQ(read.velocityRows, 0);
    // No medium record and no velocity rows. The surroundings record names the line of its header,
    // 34, and shows the depth's written "120 cm" beside its value.
    EXPECT_EQ(read.records,
              (std::vector<std::string>{
                  "21 conveyed fluid: name Water, density 998, viscosity 0.001, conductivity 0.6, specific heat 4180, "
                  "flow rate 0.01",
                  "2 inlet temperature = 60",
                  "34 surroundings: kind buried, depth of the axis 1.2 (120 cm), soil conductivity 1.5",
              }));
}

// A case without the new keys reads as it always did: the legacy model, no
// record more, the velocity table there.
TEST(CaseFileExtensions, NoneInACaseWithoutThem) {
    // The plain worked example, without any [surroundings], must read as before.
    const CaseData data = readCaseFile(workedCase, "case.toml");
    EXPECT_FALSE(data.surroundings.has_value());
    EXPECT_TRUE(data.hasMedium && data.hasVelocity);
    const ReadFromFluid read = readFromFluid(data);
    // any() is false when the case gives none of the extensions, and the expansion coefficient
    // stays zero.
    EXPECT_FALSE(read.extensions.any());
    EXPECT_EQ(read.extensions.surroundings.expansionCoefficient, 0.0);
    EXPECT_TRUE(read.hasVelocityTable);
    EXPECT_EQ(read.velocityRows, 2);
    // Five records: fluid, medium, inlet, and one per velocity row.
    ASSERT_EQ(read.records.size(), 5U);  // fluid, medium, inlet, the two rows counted
    EXPECT_EQ(read.records[2], "2 inlet temperature = 60");
    // No extension key is listed for this case.
    EXPECT_TRUE(extensionKeysOf(data).empty());
    // Still surroundings keep a velocity table they are given; an empty
    // [surroundings] is a flowing medium's.
    const std::string stillWithVelocity = withExpansionCoefficient(withSurroundings("kind = \"still\"\n"), "2e-4");
    // withSurroundings keeps the worked example's velocity table, and a still case must not drop
    // it.
    EXPECT_TRUE(readCaseFile(stillWithVelocity, "case.toml").hasVelocity);
    // With no kind given, the kind is Flowing, the default the depth fault's message names.
    EXPECT_EQ(readCaseFile(withSurroundings(""), "case.toml").surroundingsKind(), SurroundingsKind::Flowing);
}

TEST(CaseFileExtensions, EveryFaultWithItsPlace) {
    std::string buriedWithMedium = without(workedCase, "[ambient.velocity]") + "\n[surroundings]\nkind = \"buried\"\n";
    std::string buriedWithVelocity = without(workedCase, "[medium]") + "\n[surroundings]\nkind = \"buried\"\n";
    const struct {
        const char* what;
        std::string text;
        std::string report;
    } cases[] = {
        {"a misspelt kind", withSurroundings("kind = \"stil\""),
         "pelnar: case.toml:45:8: surroundings.kind must be one of flowing, still, mixed, buried, not \"stil\": did "
         "you mean still?\n"},
        {"an unknown kind", withSurroundings("kind = \"windy\""),
         "pelnar: case.toml:45:8: surroundings.kind must be one of flowing, still, mixed, buried, not \"windy\"\n"},
        {"a kind that is no text", withSurroundings("kind = 2"),
         "pelnar: case.toml:45:8: surroundings.kind must be a text, not a whole number\n"},
        {"surroundings that are no table", "surroundings = \"still\"\n" + workedCase,
         "pelnar: case.toml:1:16: surroundings must be a table, not a text\n"},
        {"an emissivity above 1", withSurroundings("emissivity = 1.2"),
         "pelnar: case.toml:45:14: surroundings.emissivity: 1.2 lies outside 0 to 1\n"},
        {"an emissivity below 0", withSurroundings("emissivity = \"-5 %\""),
         "pelnar: case.toml:45:14: surroundings.emissivity: -5 % lies outside 0 to 1\n"},
        {"an emissivity that is no number", withSurroundings("emissivity = \"high\""),
         "pelnar: case.toml:45:14: surroundings.emissivity must be a number, or a text \"<number> <unit>\" with a "
         "unit that is a number (%), not a text \"high\"\n"},
        {"a depth of a flowing medium", withSurroundings("depth = 1.2"),
         "pelnar: case.toml:45:9: surroundings.depth is for a buried pipe only (kind = \"buried\"); this case's kind "
         "is \"flowing\", the default\n"},
        {"a soil of still surroundings", withSurroundings("kind = \"still\"\nsoil_conductivity = 1.5"),
         "pelnar: case.toml:46:21: surroundings.soil_conductivity is for a buried pipe only (kind = \"buried\"); this "
         "case's kind is \"still\"\n"},
        {"a buried pipe without its depth", buriedCase.substr(0, buriedCase.find("depth")) + "soil_conductivity = 1.5\n",
         "pelnar: case.toml:34:1: missing key surroundings.depth (a length, in m): a buried pipe needs it\n"},
        {"a buried pipe without its soil", buriedCase.substr(0, buriedCase.find("soil")),
         "pelnar: case.toml:34:1: missing key surroundings.soil_conductivity (a thermal conductivity, in W/(m K)): a "
         "buried pipe needs it\n"},
        {"a buried pipe's emissivity", buriedCase + "emissivity = 0.9\n",
         "pelnar: case.toml:38:14: a buried pipe takes no surroundings.emissivity: there is no radiation in the "
         "soil\n"},
        {"a buried pipe's medium", buriedWithMedium + "depth = 1\nsoil_conductivity = 1\n",
         "pelnar: case.toml:29:1: a buried pipe takes no [medium]: no medium flows around it\n"},
        {"a buried pipe's velocity", buriedWithVelocity + "depth = 1\nsoil_conductivity = 1\n",
         "pelnar: case.toml:33:1: a buried pipe takes no [ambient.velocity]: no medium flows around it (the ambient "
         "temperature points are the ground surface's temperature)\n"},
        {"still surroundings without the expansion coefficient", withSurroundings("kind = \"still\""),
         "pelnar: case.toml:29:1: missing key medium.expansion_coefficient (a thermal expansion coefficient, in "
         "1/K): still surroundings need it for natural convection\n"},
        {"mixed surroundings without the expansion coefficient", withSurroundings("kind = \"mixed\""),
         "pelnar: case.toml:29:1: missing key medium.expansion_coefficient (a thermal expansion coefficient, in "
         "1/K): mixed surroundings need it for natural convection\n"},
        {"mixed surroundings without a velocity table",
         withExpansionCoefficient(without(withSurroundings("kind = \"mixed\""), "[ambient.velocity]"), "2e-4"),
         "pelnar: case.toml:37:1: missing table ambient.velocity\n"},
        {"an expansion coefficient in kelvin", workedCaseWith(34, "expansion_coefficient = \"3 K\"", true),
         "pelnar: case.toml:34:25: medium.expansion_coefficient: \"K\" is not a unit of thermal expansion "
         "coefficient (1/K)\n"},
        {"a viscosity and a table", workedCaseWith(24, "viscosity_table = [[20, 0.001], [60, 0.0005]]", true),
         "pelnar: case.toml:24:19: give fluid.viscosity or fluid.viscosity_table, not both\n"},
        {"neither a viscosity nor a table", workedCaseWith(24, "# none"),
         "pelnar: case.toml:21:1: missing key fluid.viscosity (a viscosity, in Pa s), or fluid.viscosity_table "
         "(pairs [temperature, viscosity])\n"},
        {"a table of one point", workedCaseWith(24, "viscosity_table = [[20, 0.001]]"),
         "pelnar: case.toml:24:19: fluid.viscosity_table: at least two points are needed, not 1\n"},
        {"temperatures that fall", workedCaseWith(24, "viscosity_table = [[20, 0.001], [60, 0.0005], [40, 0.0007]]"),
         "pelnar: case.toml:24:48: fluid.viscosity_table, point 3, temperature: 40 must lie above that of point 2 "
         "(60): the temperatures rise from point to point\n"},
        {"temperatures that repeat, one with a unit",
         workedCaseWith(24, "viscosity_table = [[\"68 degF\", 0.001], [20, 0.0005]]"),
         "pelnar: case.toml:24:41: fluid.viscosity_table, point 2, temperature: 20 must lie above that of point 1 "
         "(68 degF): the temperatures rise from point to point\n"},
        {"a viscosity that is not positive", workedCaseWith(24, "viscosity_table = [[20, 0.001], [60, 0]]"),
         "pelnar: case.toml:24:38: fluid.viscosity_table, point 2, viscosity: 0 must be positive\n"},
        {"a temperature in a unit of length", workedCaseWith(24, "viscosity_table = [[\"20 m\", 0.001], [60, 0.0005]]"),
         "pelnar: case.toml:24:21: fluid.viscosity_table, point 1, temperature: \"m\" is not a unit of temperature "
         "(degC)\n"},
        {"a point that is no pair", workedCaseWith(24, "viscosity_table = [[20, 0.001], 60]"),
         "pelnar: case.toml:24:33: fluid.viscosity_table, point 2 must be a pair [temperature, viscosity]\n"},
        {"a medium's viscosity table", workedCaseWith(32, "viscosity_table = [[20, 0.001], [60, 0.0005]]"),
         "pelnar: case.toml:32:1: unknown key medium.viscosity_table\n"},
    };
    // A missing key is placed at its table's header: 34:1 for the buried surroundings, and 29:1
    // for [medium] when the expansion coefficient is missing. A missing velocity table is placed
    // at 37:1, the [ambient.temperature] header once the expansion line has pushed it down. In the
    // repeated temperatures case, the first point is shown as written, "68 degF", and an equal
    // temperature counts as not rising.
    for (const auto& c : cases) EXPECT_EQ(faultOf(c.text), c.report) << c.what;
}

// The legacy input file holds none of the extensions: converting a case
// that gives any of them is refused, naming them, rather than dropping
// them.
TEST(CaseFileExtensions, NotConvertedToTheLegacyFile) {
    // Returns the refusal's report, whose exit status must be 1; a case that converts yields
    // "converted".
    const auto refusal = [](const std::string& text) {
        try {
            legacyInputText(readCaseFile(text, "case.toml"));
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.exitStatus, 1);
            return end.report;
        }
        return std::string("converted");
    };
    // Every extension the case gives is named: the still case's four keys here, the buried case's
    // three below.
    EXPECT_EQ(refusal(stillCase),
              "pelnar: the legacy input file cannot hold fluid.viscosity_table, medium.expansion_coefficient, "
              "surroundings.kind, surroundings.emissivity: its model knows a medium flowing across the pipe alone, "
              "and one viscosity of the fluid\n");
    EXPECT_EQ(refusal(buriedCase),
              "pelnar: the legacy input file cannot hold surroundings.kind, surroundings.depth, "
              "surroundings.soil_conductivity: its model knows a medium flowing across the pipe alone, and one "
              "viscosity of the fluid\n");
    // An empty [surroundings] means a flowing medium, the legacy model, so it converts.
    EXPECT_EQ(refusal(withSurroundings("")), "converted");
}

// A study reaches the new numbers like any other, and refuses a key of a
// table the case leaves out.
TEST(CaseFileExtensions, VariedByAStudy) {
    // Wraps a text as a study's case file: its place, the text itself and its parsed data, so that
    // changes can be written back into the text and read again.
    const auto studyOf = [](const std::string& text) {
        CasePlace place;
        place.kind = CaseKind::CaseFile;
        place.inputPath = "case.toml";
        return StudyCase{place, text, readCaseFile(text, "case.toml")};
    };
    const StudyCase buried = studyOf(buriedCase);
    // For each key: resolve it, expect a number, check that it may be changed, write the new value
    // into the text, re-read the text and read the value back.
    for (const auto& [typed, value] : {std::pair{"surroundings.depth", 2.5}, {"surroundings.soil_conductivity", 0.8}}) {
        const StudyKey key = studyKeyOf(typed, buried.data);
        EXPECT_EQ(key.kind, StudyKeyKind::Number);
        checkChangeable(buried, key);
        const StudyCase changed = studyOf(withChanges(buried.text, changesFor(buried, key, value)));
        EXPECT_EQ(currentValue(changed, key), value) << typed;
    }
    const StudyCase still = studyOf(stillCase);
    // The values are plain SI numbers, although the case wrote its emissivity as "90 %".
    for (const auto& [typed, value] : {std::pair{"surroundings.emissivity", 0.3}, {"medium.expansion_coefficient", 3e-4}}) {
        const StudyKey key = studyKeyOf(typed, still.data);
        const StudyCase changed = studyOf(withChanges(still.text, changesFor(still, key, value)));
        EXPECT_EQ(currentValue(changed, key), value) << typed;
    }
    // A study states the coefficient in the SI unit, 1/K, even though the still case wrote it per
    // degF.
    EXPECT_EQ(siUnitOf(studyKeyOf("medium.expansion_coefficient", still.data)), "1/K");

    // Returns the StudyUsageError's message, or "(accepted)" when the key resolves.
    const auto refusal = [](const std::string& typed, const CaseData& data) {
        try {
            studyKeyOf(typed, data);
        } catch (const StudyUsageError& error) {
            return error.message;
        }
        return std::string("(accepted)");
    };
    const CaseData worked = readCaseFile(workedCase, "case.toml");
    const struct {
        const char* typed;
        const CaseData* data;
        std::string message;
    } refused[] = {
        {"surroundings.depth", &worked, "surroundings.depth is not in the case: a study varies only a value the case "
                                        "gives"},
        {"surroundings.emissivity", &buried.data, "surroundings.emissivity is not in the case: a study varies only "
                                                  "a value the case gives"},
        {"medium.expansion_coefficient", &worked, "medium.expansion_coefficient is not in the case: a study varies "
                                                  "only a value the case gives"},
        {"medium.density", &buried.data, "medium.density is not in the case: a study varies only a value the case "
                                         "gives"},
        {"fluid.viscosity", &still.data, "fluid.viscosity is not in the case: a study varies only a value the case "
                                         "gives"},
        {"ambient.velocity.scale", &still.data, "ambient.velocity.scale is not in the case: a study varies only a "
                                                "value the case gives"},
        {"ambient.velocity.degree", &buried.data, "ambient.velocity.degree is not in the case: a study varies only "
                                                  "a value the case gives"},
        {"surroundings.kind", &buried.data, "surroundings.kind is a text, not a number"},
        {"fluid.viscosity_table", &still.data, "fluid.viscosity_table is a table, not a number"},
        {"surroundings.dept", &buried.data, "unknown key surroundings.dept: did you mean surroundings.depth?"},
    };
    // Each refused key is one the case leaves out (for example, the worked case has no
    // surroundings, and the buried case has no medium), a key that is no number, or a misspelling,
    // which gets the nearest known key.
    for (const auto& c : refused) EXPECT_EQ(refusal(c.typed, *c.data), c.message) << c.typed;
}

// Every key the reader knows is in the schema, and the reverse; and the
// template of pelnar new holds every key.
TEST(CaseFile, SchemaKnowsTheReadersKeys) {
    // The schema is read from the source tree, not from the build directory.
    std::ifstream file(testing::sourcePath("docs/case.schema.json"));
    const nlohmann::json schema = nlohmann::json::parse(file);
    std::set<std::string> inSchema;
    // A generic lambda cannot name itself, so it takes itself as self to recurse. An object with
    // properties is descended into, and so is an array whose items have properties, under the same
    // path with no index, so layers give "layers.name". Anything else is a leaf key, including
    // arrays of pairs such as "ambient.temperature.points".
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
    // Set equality checks both directions: no reader key is missing from the schema, and no schema
    // key is unknown to the reader.
    EXPECT_EQ(inSchema, known);
    const std::string template_ = caseTemplate("case.schema.json");
    for (const CaseKey& key : caseKeys()) {
        // The keys the worked example leaves out are there commented out.
        const std::string name(key.path.substr(key.path.find_last_of('.') + 1));
        // Only the key's last part is sought, at the start of a line, live or after "# ", so one
        // "name = " line serves every table with a name key.
        EXPECT_TRUE(template_.find("\n" + name + " = ") != std::string::npos ||
                    template_.find("\n# " + name + " = ") != std::string::npos)
            << key.path;
    }
    // Its case is the worked example's, whatever it comments out.
    EXPECT_EQ(template_.find("\n[surroundings]"), std::string::npos);
    EXPECT_NE(template_.find("\n# [surroundings]\n"), std::string::npos);
}

}  // namespace
}  // namespace pelnar
