#include "report/axis.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace pelnar::report {
namespace {

constexpr double largest = std::numeric_limits<double>::max();

double parsed(const std::string& label) {
    double value = 0;
    const auto result = std::from_chars(label.data(), label.data() + label.size(), value);
    EXPECT_TRUE(result.ec == std::errc() && result.ptr == label.data() + label.size()) << label;
    return value;
}

std::vector<std::string> labelsOf(const Axis& axis) {
    std::vector<std::string> labels;
    for (const auto& tick : axis.ticks) labels.push_back(tick.label);
    return labels;
}

// Whether a positive step is 1, 2 or 5 × 10^k, to a few ulps.
bool isRoundStep(double step) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, step, std::chars_format::scientific, 6);
    const std::string scientific(buffer, written.ptr);
    const std::string mantissa = scientific.substr(0, scientific.find('e'));
    return mantissa == "1.000000" || mantissa == "2.000000" || mantissa == "5.000000";
}

// Whether ticks stand at equal steps of 1, 2 or 5 × 10^k.
void expectEqualRoundSteps(const std::vector<AxisTick>& ticks) {
    ASSERT_GE(ticks.size(), 2U);
    const double step = ticks[1].value / 2 - ticks[0].value / 2;
    EXPECT_TRUE(isRoundStep(2 * step)) << 2 * step;
    for (std::size_t k = 1; k < ticks.size(); ++k) {
        const double gap = ticks[k].value / 2 - ticks[k - 1].value / 2;
        EXPECT_NEAR(gap, step, step * 1e-9) << ticks[k].label;
    }
}

// What every value axis owes its reader: ends in order, ticks on it each
// labelled with its own value, the first at or below the data and the last at
// or above it, so that all data lies within labelled values. The ticks are
// round, at equal steps, unless they are the axis's two ends.
void expectReadableAxis(const Axis& axis, double lowest, double highest, std::size_t mostTicks = 8) {
    EXPECT_LT(axis.low, axis.high);
    ASSERT_GE(axis.ticks.size(), 2U);
    EXPECT_LE(axis.ticks.size(), mostTicks) << ::testing::PrintToString(labelsOf(axis));
    EXPECT_LE(axis.ticks.front().value, lowest) << ::testing::PrintToString(labelsOf(axis));
    EXPECT_GE(axis.ticks.back().value, highest) << ::testing::PrintToString(labelsOf(axis));
    for (const auto& tick : axis.ticks) {
        EXPECT_GE(tick.value, axis.low);
        EXPECT_LE(tick.value, axis.high);
        EXPECT_NEAR(parsed(tick.label) / 2, tick.value / 2, std::fabs(tick.value) * 1e-15) << tick.label;
    }
    const bool endsLabelled = axis.ticks.front().value == axis.low && axis.ticks.back().value == axis.high;
    if (!endsLabelled) {
        EXPECT_GE(axis.ticks.size(), 3U);
        expectEqualRoundSteps(axis.ticks);
    }
}

struct ValueCase {
    const char* name;
    double lowest;
    double highest;
    std::vector<std::string> labels;  // empty: only the general checks
    int mostTicks = mostValueTicks;
};

// Test names read as the case.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

const std::vector<ValueCase> valueCases = {
    {"workedExampleTemperatures", 10.0, 60.0, {"10", "20", "30", "40", "50", "60"}},
    {"justAboveATick", 10.001, 60.0, {"10", "20", "30", "40", "50", "60"}},
    {"justBelowATick", 9.999, 60.0, {"0", "10", "20", "30", "40", "50", "60"}},
    {"hotFluidOverACoolBed", 12.7, 90.0, {"0", "20", "40", "60", "80", "100"}},
    {"ambientBelowZero", -5.0, 60.0, {"-20", "0", "20", "40", "60"}},
    {"negative", -40.0, -5.0, {"-40", "-30", "-20", "-10", "0"}},
    {"aroundZero", -1e-9, 1e-9, {"-1e-9", "-5e-10", "0", "5e-10", "1e-9"}},
    {"constantTen", 10.0, 10.0, {"9.0", "9.5", "10.0", "10.5", "11.0"}},
    {"constantWorkedCoefficient", 5.0824, 5.0824, {"4.4", "4.6", "4.8", "5.0", "5.2", "5.4", "5.6"}},
    {"constantZero", 0.0, 0.0, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
    {"constantHuge", 1e300, 1e300, {"9e299", "9.5e299", "1e300", "1.05e300", "1.1e300"}},
    {"lastBitApart", 10.0, std::nextafter(10.0, 11.0), {"9.0", "9.5", "10.0", "10.5", "11.0"}},
    {"fluidChangingByAHundredthOfAKelvin", 89.9507, 90.0, {"89.95", "89.96", "89.97", "89.98", "89.99", "90.00"}},
    {"spanOfFiveMillionths", 1000.0, 1000.005, {"1000.000", "1000.001", "1000.002", "1000.003", "1000.004", "1000.005"}},
    {"smallCoefficients", 0.00012, 0.00019, {"0.00012", "0.00014", "0.00016", "0.00018", "0.00020"}},
    {"tinyMagnitudes", 1e-10, 3e-10, {}},
    {"wideSpan", 0.0, 1e7, {"0", "2e6", "4e6", "6e6", "8e6", "1e7"}},
    {"hugeMagnitudes", 1e300, 3e300, {"1e300", "1.5e300", "2e300", "2.5e300", "3e300"}},
    {"nearTheLargestDouble", 1e308, 1.5e308, {"1e308", "1.1e308", "1.2e308", "1.3e308", "1.4e308", "1.5e308"}},
    // No round tick encloses these: the axis names its ends.
    {"wholeRangeOfDoubles", -largest, largest, {"-1.7976931348623157e+308", "1.7976931348623157e+308"}},
    {"constantLargest", largest, largest, {}},
    {"constantLowest", -largest, -largest, {}},
    {"subnormals", 5e-324, 1e-323, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
    // A short panel asks for fewer ticks.
    {"fewTicks", 12.7, 90.0, {"0", "50", "100"}, 5},
    {"fewestTicks", 89.9507, 90.0, {"89.94", "89.96", "89.98", "90.00"}, 4},
};

class ValueAxisCases : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueAxisCases, AreRoundAndEncloseTheData) {
    const auto& c = GetParam();
    const Axis axis = valueAxis(c.lowest, c.highest, c.mostTicks);
    expectReadableAxis(axis, c.lowest, c.highest, static_cast<std::size_t>(c.mostTicks));
    if (!c.labels.empty()) {
        EXPECT_EQ(labelsOf(axis), c.labels);
    }
    EXPECT_GE(axisFraction(axis, c.lowest), 0.0);
    EXPECT_LE(axisFraction(axis, c.highest), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Axis, ValueAxisCases, ::testing::ValuesIn(valueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& param) { return std::string(param.param.name); });

// The outer ticks stand a twentieth of their span inside the frame, so a line
// on them stays off it.
TEST(Axis, ValueAxisKeepsTheOuterTicksOffTheFrame) {
    const Axis axis = valueAxis(10.0, 60.0);
    EXPECT_NEAR(axisFraction(axis, 10.0), 1.0 / 22, 1e-12);
    EXPECT_NEAR(axisFraction(axis, 60.0), 21.0 / 22, 1e-12);
}

// Data whose ends fall anywhere between ticks, at every scale: the rounded
// quotients that place the ticks must never leave a value outside them.
TEST(Axis, ValueAxisEnclosesDataAtEveryScale) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    for (int exponent = -300; exponent <= 300; exponent += 7) {
        for (int trial = 0; trial < 20; ++trial) {
            const double scale = std::pow(10.0, exponent);
            const double lowest = mantissa(random) * scale;
            const double highest = lowest + std::fabs(lowest) * std::pow(10.0, -5.0 * share(random)) + scale * 1e-3;
            for (const int most : {4, 8}) {
                SCOPED_TRACE(::testing::PrintToString(lowest) + " to " + ::testing::PrintToString(highest));
                expectReadableAxis(valueAxis(lowest, highest, most), lowest, highest, static_cast<std::size_t>(most));
            }
        }
    }
    // Ends exactly on round values, read from their decimal text.
    for (const char* text : {"0.1", "0.3", "0.7", "1.1", "2.2", "4.35", "1e-5", "7e22"}) {
        const double round = parsed(text);
        expectReadableAxis(valueAxis(round, round * 3), round, round * 3);
        expectReadableAxis(valueAxis(-round * 3, -round), -round * 3, -round);
    }
}

struct LocationCase {
    const char* name;
    double end;
    std::vector<std::string> labels;
};

// Test names read as the case.
void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.name; }

const std::vector<LocationCase> locationCases = {
    {"workedExamplePipe", 1000.0, {"0", "200", "400", "600", "800", "1000"}},
    {"singleNode", 0.0, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
    {"riverCrossing", 138.0, {"0", "20", "40", "60", "80", "100", "120", "138"}},
    {"oddLength", 3.7, {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.7"}},
    {"endNeedsMoreDecimals", 3.75, {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "3.75"}},
    // 37 elements of 0.1 m held in single precision.
    {"singlePrecisionElements", static_cast<double>(0.1F) * 37, {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.7"}},
    // A round tick this near the end would run into its label.
    {"endJustPastATick", 1001.0, {"0", "200", "400", "600", "800", "1001"}},
    {"longPipe", 2.5e7, {"0", "5e6", "1e7", "1.5e7", "2e7", "2.5e7"}},
    {"tinyPipe", 1e-300, {"0", "2e-301", "4e-301", "6e-301", "8e-301", "1e-300"}},
    {"hugePipe", 1e308, {"0", "2e307", "4e307", "6e307", "8e307", "1e308"}},
    {"largestPipe", largest, {"0", "5e307", "1e308", "1.5e308", "1.797693e308"}},
};

class LocationAxisCases : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationAxisCases, RunFromZeroToTheLabelledEnd) {
    const auto& c = GetParam();
    const Axis axis = locationAxis(c.end);
    EXPECT_EQ(axis.low, 0.0);
    EXPECT_EQ(axis.high, c.end > 0 ? c.end : 1.0);
    EXPECT_EQ(labelsOf(axis), c.labels);
    ASSERT_GE(axis.ticks.size(), 2U);
    EXPECT_EQ(axis.ticks.front().value, axis.low);
    EXPECT_EQ(axis.ticks.back().value, axis.high);
    EXPECT_NEAR(parsed(axis.ticks.back().label) / axis.high, 1.0, 1e-6);
    // The round ticks before the end, at equal steps, none crowding it.
    const std::vector<AxisTick> round(axis.ticks.begin(), axis.ticks.end() - 1);
    expectEqualRoundSteps(round.size() > 1 ? round : axis.ticks);
    if (round.size() > 1) {
        const double step = round[1].value - round[0].value;
        EXPECT_GE(axis.high - round.back().value, step / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Axis, LocationAxisCases, ::testing::ValuesIn(locationCases),
                         [](const ::testing::TestParamInfo<LocationCase>& param) { return std::string(param.param.name); });

// Every case above, and the sweep, with the invalid, divide-by-zero and
// overflow traps on, as the program runs: a trapped fault ends the child with
// SIGFPE.
TEST(AxisDeathTest, EveryCaseRunsUnderTheTraps) {
    EXPECT_EXIT(
        {
            feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            for (const auto& c : valueCases) {
                for (const int most : {3, c.mostTicks}) axisFraction(valueAxis(c.lowest, c.highest, most), c.highest);
            }
            for (const auto& c : locationCases) axisFraction(locationAxis(c.end), c.end);
            // Values from 1e-320 to the largest, read from their text so that
            // the test itself raises no flag.
            for (int exponent = -320; exponent <= 308; ++exponent) {
                for (const char* mantissa : {"-9.99", "-1", "1", "1.7976931348623157", "3.3", "9.99"}) {
                    const std::string text = std::string(mantissa) + "e" + std::to_string(exponent);
                    double value = 0;
                    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) continue;
                    valueAxis(value, value);
                    valueAxis(std::min(value, value / 3), std::max(value, value / 3), 4);
                    valueAxis(-std::fabs(value), std::fabs(value));
                    if (value > 0) locationAxis(value);
                }
            }
            fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Axis, LocationsTooSmallForRoundStepsNameTheEnds) {
    const Axis axis = locationAxis(5e-324);
    EXPECT_EQ(axis.high, 5e-324);
    EXPECT_EQ(labelsOf(axis), (std::vector<std::string>{"0", "5e-324"}));
    EXPECT_EQ(axisFraction(axis, 5e-324), 1.0);
}

}  // namespace
}  // namespace pelnar::report
