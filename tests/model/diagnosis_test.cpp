// The warning rules, each as a table of cases: one just inside its
// threshold stays silent, one just outside fires.
#include "model/diagnosis.h"

#include "runtime/catalogue.h"
#include "support/fluids.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelnar {
namespace {

using testing::fluidOf;

// Each case holds a label, which also names the test through caseName, whether its rule should
// fire, and the warnings the rule gave when the table was built.
struct RuleCase {
    const char* what;
    bool fires;
    std::vector<Warning> found;
};

// This makes gtest print a failing case by its label.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.what; }

// Rules that return at most one warning are wrapped here, so every case holds a list like the
// rules that return several.
std::vector<Warning> asList(std::optional<Warning> warning) {
    return warning ? std::vector<Warning>{*warning} : std::vector<Warning>{};
}

// The element count is truncated: 150 / 40 = 3.75 gives 3 elements, covering 120 m and leaving 30.
// With 1000.000002 / 10, 100 elements leave 0.000002 m, 2e-9 of the length, which is above a
// billionth; 1000.0000005 leaves 5e-10, which is below it.
Pipe pipeOf(double bore, double roughness, double length = 1000.0, double element = 10.0) {
    Pipe pipe;
    pipe.innerDiameter = bore;
    pipe.roughness = roughness;
    pipe.pipeLength = length;
    pipe.elementLength = element;
    pipe.elementCount = static_cast<std::int32_t>(length / element);
    return pipe;
}

// Only the Fluid part is overwritten with water's properties; the flow rate is then set. In the
// 0.1 m bore the area is about 0.0078540 m², so 0.78 gives 99.3 m/s and 0.79 gives 100.6 m/s.
ConveyedFluid flowOf(float flowRate) {
    ConveyedFluid fluid;
    static_cast<Fluid&>(fluid) = fluidOf(998.0F, 0.001, 0.6, 4180.0F);
    fluid.flowRate = flowRate;
    return fluid;
}

InnerFlow innerFlowOf(double reynolds, float prandtl, bool turbulent) {
    InnerFlow flow;
    flow.reynolds = reynolds;
    flow.prandtl = prandtl;
    flow.turbulent = turbulent;
    return flow;
}

// Conductivity is fixed at 0.04, so only the thickness moves across the 1 m and 20-bore limits; a
// 0.01 bore puts the second limit at 0.2.
Layer layerOf(double thickness) {
    Layer layer;
    layer.conductivity = 0.04;
    layer.thickness = thickness;
    return layer;
}

// These ambient rows pair with inlet temperatures in the scale cases; the kelvin row's span of 283
// to 290 is what the expected message quotes.
const std::vector<double> ambientCelsius = {8.0, 12.0};
const std::vector<double> ambientKelvin = {283.0, 290.0};
const std::vector<double> justAboveCelsius = {199.0, 290.0};

// Cases come in pairs that straddle one threshold. Roughness 0.005 on a 0.1 bore is exactly 5 %
// and stays silent, while 0.0051 is 5.1 % and fires. The line arguments only have to be positive.
const RuleCase mistakeCases[] = {
    {"a decimal comma", true, asList(numberAfterValues(", 5", 17))},
    {"a note after the values", false, asList(numberAfterValues("  bore, m", 1))},
    {"a heading holding numbers", true, asList(numberInHeading(" 0.0 10.0", 16))},
    {"a heading of words", false, asList(numberInHeading(" 'Layers: name, conductivity'", 8))},
    {"150 m in 40 m elements", true, asList(pipeShortened(pipeOf(0.1, 4.5e-5, 150.0, 40.0), 5))},
    {"1000 m in 1 cm elements", false, asList(pipeShortened(pipeOf(0.1, 4.5e-5, 1000.0, 0.01), 5))},
    {"a part left out just above a billionth", true, asList(pipeShortened(pipeOf(0.1, 0.0, 1000.000002, 10.0), 5))},
    {"a part left out just below a billionth", false, asList(pipeShortened(pipeOf(0.1, 0.0, 1000.0000005, 10.0), 5))},
    {"the smallest bore", false, boreOutOfRange(pipeOf(0.002, 0.0), 1, 2)},
    {"a bore below the smallest", true, boreOutOfRange(pipeOf(0.0019, 0.0), 1, 2)},
    {"the largest bore", false, boreOutOfRange(pipeOf(6.0, 0.0), 1, 2)},
    {"a bore in mm", true, boreOutOfRange(pipeOf(100.0, 0.0), 1, 2)},
    {"roughness at 5 % of the bore", false, boreOutOfRange(pipeOf(0.1, 0.005), 1, 2)},
    {"roughness above 5 % of the bore", true, boreOutOfRange(pipeOf(0.1, 0.0051), 1, 2)},
    {"a layer of 1 m", false, layerOutOfRange(1, layerOf(1.0), 0.1, 9)},
    {"a layer thicker than 1 m", true, layerOutOfRange(1, layerOf(1.01), 0.1, 9)},
    {"a layer 20 times the bore", false, layerOutOfRange(1, layerOf(0.2), 0.01, 9)},
    {"a layer more than 20 times the bore", true, layerOutOfRange(1, layerOf(0.21), 0.01, 9)},
    {"water", false, fluidOutOfRange("conveyed fluid", fluidOf(998.0F, 0.001, 0.6, 4180.0F), 12)},
    {"air", false, fluidOutOfRange("surrounding medium", fluidOf(1.2F, 1.8e-5, 0.026, 1005.0F), 13)},
    {"mercury", false, fluidOutOfRange("conveyed fluid", fluidOf(13534.0F, 1.5e-3, 8.5, 140.0F), 12)},
    {"a density just inside", false, fluidOutOfRange("f", fluidOf(0.011F, 1e-5, 0.02, 1000.0F), 12)},
    {"a density below any", true, fluidOutOfRange("f", fluidOf(0.009F, 1e-5, 0.02, 1000.0F), 12)},
    {"a density above any", true, fluidOutOfRange("f", fluidOf(20001.0F, 1e-3, 0.6, 4180.0F), 12)},
    {"the least viscosity", false, fluidOutOfRange("f", fluidOf(0.1F, 1e-6, 0.1, 14000.0F), 12)},
    {"a viscosity below any", true, fluidOutOfRange("f", fluidOf(998.0F, 0.9e-6, 0.6, 4180.0F), 12)},
    {"the highest viscosity", false, fluidOutOfRange("f", fluidOf(998.0F, 1e4, 0.6, 4180.0F), 12)},
    {"a viscosity above any", true, fluidOutOfRange("f", fluidOf(998.0F, 1.1e4, 0.6, 4180.0F), 12)},
    {"a conductivity just inside", false, fluidOutOfRange("f", fluidOf(998.0F, 1e-3, 0.005, 4180.0F), 12)},
    {"a conductivity below any", true, fluidOutOfRange("f", fluidOf(998.0F, 1e-3, 0.0049, 4180.0F), 12)},
    {"a conductivity in mW", true, fluidOutOfRange("f", fluidOf(998.0F, 1e-3, 600.0, 4180.0F), 12)},
    {"the least specific heat", false, fluidOutOfRange("f", fluidOf(998.0F, 1e-3, 0.6, 100.0F), 12)},
    {"a specific heat in kJ", true, fluidOutOfRange("f", fluidOf(998.0F, 1e-3, 0.6, 4.18F), 12)},
    {"a specific heat above any", true, fluidOutOfRange("f", fluidOf(998.0F, 1e-3, 0.6, 20001.0F), 12)},
    {"a gas with the most viscosity a gas has", false, fluidOutOfRange("f", fluidOf(29.0F, 1e-4, 0.03, 1000.0F), 12)},
    {"a gas with a liquid's viscosity", true, fluidOutOfRange("f", fluidOf(29.0F, 1.1e-4, 0.03, 1000.0F), 12)},
    {"a liquid in g/cm3", true, fluidOutOfRange("f", fluidOf(1.0F, 1e-3, 0.6, 4180.0F), 12)},
    {"a dense gas with a liquid's viscosity", false, fluidOutOfRange("f", fluidOf(30.0F, 1e-3, 0.6, 4180.0F), 12)},
    {"a flow just below 100 m/s", false, asList(flowTooFast(pipeOf(0.1, 0.0), flowOf(0.78F), 12))},
    {"a flow just above 100 m/s", true, asList(flowTooFast(pipeOf(0.1, 0.0), flowOf(0.79F), 12))},
    {"a flow in m3/h", true, asList(flowTooFast(pipeOf(0.1, 0.0), flowOf(36.0F), 12))},
    {"both in °C", false, asList(mixedTemperatureScales(60.0, ambientCelsius, 15))},
    {"both in kelvin", false, asList(mixedTemperatureScales(333.0, ambientKelvin, 15))},
    {"a cold inlet in kelvin", false, asList(mixedTemperatureScales(111.0, ambientKelvin, 15))},
    {"the inlet in °C, the medium in kelvin", true, asList(mixedTemperatureScales(60.0, ambientKelvin, 15))},
    {"an ambient row just below 200", false, asList(mixedTemperatureScales(60.0, justAboveCelsius, 15))},
    {"the inlet in kelvin, the medium in °C", true, asList(mixedTemperatureScales(333.0, ambientCelsius, 15))},
    {"an inlet at 200", false, asList(mixedTemperatureScales(200.0, ambientCelsius, 15))},
    {"an inlet just above 200", true, asList(mixedTemperatureScales(200.5, ambientCelsius, 15))},
};

// The transition band includes both 2000 and 4000. When both table values are 10, their range is
// zero, so a misfit of 0.5 is measured as 5 % of the value itself.
const RuleCase advisoryCases[] = {
    {"Reynolds number just below the band", false, asList(inTransitionBand(innerFlowOf(1999.0, 7.0F, false), 12))},
    {"Reynolds number at the band's foot", true, asList(inTransitionBand(innerFlowOf(2000.0, 7.0F, false), 12))},
    {"Reynolds number at the band's top", true, asList(inTransitionBand(innerFlowOf(4000.0, 7.0F, true), 12))},
    {"Reynolds number above the band", false, asList(inTransitionBand(innerFlowOf(4001.0, 7.0F, true), 12))},
    {"turbulent at the correlation's foot", false,
     asList(outsideTurbulentCorrelation(innerFlowOf(3000.0, 0.5F, true), 12))},
    {"turbulent just below it", true, asList(outsideTurbulentCorrelation(innerFlowOf(2999.0, 0.5F, true), 12))},
    {"a Prandtl number just below it", true,
     asList(outsideTurbulentCorrelation(innerFlowOf(5000.0, 0.49F, true), 12))},
    {"a Prandtl number above it", true, asList(outsideTurbulentCorrelation(innerFlowOf(5000.0, 2001.0F, true), 12))},
    {"laminar", false, asList(outsideTurbulentCorrelation(innerFlowOf(1000.0, 0.1F, false), 12))},
    {"a march step of 5 %", false, asList(largeMarchStep(0.05))},
    {"a march step above 5 %", true, asList(largeMarchStep(0.051))},
    {"a misfit of 5 % of the range", false, asList(fitMissesTable("fit", 0.5, std::vector<double>{10.0, 20.0}, 18))},
    {"a misfit above it", true, asList(fitMissesTable("fit", 0.51, std::vector<double>{10.0, 20.0}, 18))},
    {"equal values: 5 % of the value", false, asList(fitMissesTable("fit", 0.5, std::vector<double>{10.0, 10.0}, 18))},
    {"equal values: above it", true, asList(fitMissesTable("fit", 0.51, std::vector<double>{10.0, 10.0}, 18))},
};

// There are two fixtures so that each table can be checked against its own warning kind.
class MistakeRules : public ::testing::TestWithParam<RuleCase> {};
class AdvisoryRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(MistakeRules, FireJustOutsideTheirThreshold) {
    const RuleCase& c = GetParam();
    // Only the presence of warnings is compared with the expectation, not their number.
    EXPECT_EQ(!c.found.empty(), c.fires);
    for (const Warning& warning : c.found) {
        EXPECT_EQ(warning.kind, WarningKind::Mistake) << warning.text;
        // Only mistakes are required to carry a positive line; the advisory test does not check
        // lines.
        EXPECT_GT(warning.line, 0) << warning.text;
    }
}

TEST_P(AdvisoryRules, FireJustOutsideTheirThreshold) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(!c.found.empty(), c.fires);
    for (const Warning& warning : c.found) EXPECT_EQ(warning.kind, WarningKind::Advisory) << warning.text;
}

// The label becomes a CamelCase name of ASCII letters and digits, the only characters gtest
// accepts: "150 m in 40 m elements" gives 150MIn40MElements. Each byte of a sign such as ° only
// separates words, so "both in °C" gives BothInC. Labels must differ in their letters and digits,
// because gtest rejects duplicate names.
std::string caseName(const ::testing::TestParamInfo<RuleCase>& info) {
    std::string name;
    bool upper = true;
    for (const char c : std::string(info.param.what)) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter) {
            upper = true;
            continue;
        }
        // Only a lowercase letter that starts a word is raised; capitals and digits are kept as
        // they are.
        name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Diagnosis, MistakeRules, ::testing::ValuesIn(mistakeCases), caseName);
INSTANTIATE_TEST_SUITE_P(Diagnosis, AdvisoryRules, ::testing::ValuesIn(advisoryCases), caseName);

// What each warning says: the value, the range or limit, and what it
// usually means.
TEST(Diagnosis, WarningsSayWhatTheyFoundAndWhatItMeans) {
    // A specific heat of 4.18 is below the 100 floor, and the message suggests kJ as the cause.
    const auto kilojoules = fluidOutOfRange("conveyed fluid", fluidOf(998.0F, 0.001, 0.6, 4.18F), 12);
    // The ASSERT stops the test before [0] would index an empty list.
    ASSERT_EQ(kilojoules.size(), 1U);
    EXPECT_EQ(kilojoules[0].text,
              "conveyed fluid: specific heat 4.18 lies outside the range of real fluids, 100 to 20000 J/(kg·K): a "
              "specific heat in kJ/(kg·K), which is 1000 times the value in J/(kg·K)?");
    EXPECT_EQ(kilojoules[0].line, 12);
    EXPECT_EQ(pipeShortened(pipeOf(0.1, 0.0, 150.0, 40.0), 5)->text,
              "the pipe length 150 is not a whole number of elements of 40: the model covers 120 and leaves out the "
              "last 30");
    // 36 / (π · 0.05²) ≈ 4583.66 m/s, far above the 100 m/s limit.
    EXPECT_EQ(flowTooFast(pipeOf(0.1, 0.0), flowOf(36.0F), 12)->text,
              "conveyed fluid: flow rate 36 gives a mean velocity of 4583.66 m/s in the bore, more than 100 m/s: a "
              "flow rate in m³/h, which is 3600 times the value in m³/s?");
    EXPECT_EQ(mixedTemperatureScales(60.0, ambientKelvin, 15)->text,
              "inlet temperature 60 and ambient temperatures from 283 to 290 look like two scales, the inlet in °C "
              "and the medium in kelvin: give all temperatures on one scale");
}

// The stops no input of reasonable size reaches, in process: the count of
// records, and a friction factor that does not settle.
TEST(Diagnosis, StopsBeyondReachOfAnInputSayWhyToo) {
    // The state is built by hand with the single-precision π, so the figures below can be derived
    // from it.
    RunState state;
    state.pi = 3.14159274F;
    state.pipe = pipeOf(0.1, 4.5e-5);
    state.fluid = flowOf(0.01F);
    // 2147483647 is the largest std::int32_t, and this stop's text does not depend on the state.
    EXPECT_EQ(stopFigures(stops::tooManyRecords, state, {}),
              std::vector<std::string>{"more than 2147483647 records before the end of a table, the most the run can "
                                       "count"});
    // The Reynolds number follows from water at 0.01 m³/s in the 0.1 m bore: the velocity is about
    // 1.2732 m/s, and 998 · 1.2732 · 0.1 / 0.001 ≈ 127069. The relative roughness is 4.5e-5 / 0.1
    // = 0.00045.
    EXPECT_EQ(stopFigures(stops::frictionDivergence, state, {}),
              (std::vector<std::string>{"inner Reynolds number 127069", "relative roughness 0.00045",
                                        "the friction factor did not settle within 100 steps"}));
}

}  // namespace
}  // namespace pelnar
