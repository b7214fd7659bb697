#include "report/axis.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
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

// What every axis owes its reader: ends in order around the data, four to
// eight ticks on it at equal round steps, each labelled with its own value.
void expectReadableAxis(const Axis& axis, double lowest, double highest) {
    EXPECT_LT(axis.low, axis.high);
    EXPECT_LE(axis.low, lowest);
    EXPECT_GE(axis.high, highest);
    ASSERT_GE(axis.ticks.size(), 4U) << ::testing::PrintToString(labelsOf(axis));
    EXPECT_LE(axis.ticks.size(), 8U) << ::testing::PrintToString(labelsOf(axis));
    const double step = axis.ticks[1].value / 2 - axis.ticks[0].value / 2;
    EXPECT_TRUE(isRoundStep(2 * step)) << 2 * step;
    for (std::size_t k = 0; k < axis.ticks.size(); ++k) {
        const auto& tick = axis.ticks[k];
        EXPECT_GE(tick.value, axis.low);
        EXPECT_LE(tick.value, axis.high);
        EXPECT_NEAR(parsed(tick.label) / 2, tick.value / 2, std::fabs(tick.value) * 1e-15) << tick.label;
        if (k > 0) {
            const double gap = tick.value / 2 - axis.ticks[k - 1].value / 2;
            EXPECT_NEAR(gap, step, step * 1e-9) << tick.label;
        }
    }
}

struct ValueCase {
    const char* name;
    double lowest;
    double highest;
    std::vector<std::string> labels;  // empty: only the general checks
};

const std::vector<ValueCase> valueCases = {
    {"workedExampleTemperatures", 10.0, 60.0, {"10", "20", "30", "40", "50", "60"}},
    {"constantTen", 10.0, 10.0, {"9.0", "9.5", "10.0", "10.5", "11.0"}},
    {"constantWorkedCoefficient", 5.0824, 5.0824, {"4.6", "4.8", "5.0", "5.2", "5.4"}},
    {"constantZero", 0.0, 0.0, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
    {"constantHuge", 1e300, 1e300, {"9e299", "9.5e299", "1e300", "1.05e300", "1.1e300"}},
    {"lastBitApart", 10.0, std::nextafter(10.0, 11.0), {"9.0", "9.5", "10.0", "10.5", "11.0"}},
    {"negative", -40.0, -5.0, {"-40", "-35", "-30", "-25", "-20", "-15", "-10", "-5"}},
    {"smallCoefficients", 0.00012, 0.00019,
     {"0.00012", "0.00013", "0.00014", "0.00015", "0.00016", "0.00017", "0.00018", "0.00019"}},
    {"tinyMagnitudes", 1e-10, 3e-10, {}},
    {"wideSpan", 0.0, 1e7, {"0", "2e6", "4e6", "6e6", "8e6", "1e7"}},
    {"wholeRangeOfDoubles", -largest, largest, {}},
    {"constantLargest", largest, largest, {}},
    {"constantLowest", -largest, -largest, {}},
    {"subnormals", 5e-324, 1e-323, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
};

class ValueAxisCases : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueAxisCases, AreRoundAndHoldTheData) {
    const auto& c = GetParam();
    const Axis axis = valueAxis(c.lowest, c.highest);
    expectReadableAxis(axis, c.lowest, c.highest);
    if (!c.labels.empty()) {
        EXPECT_EQ(labelsOf(axis), c.labels);
    }
    // The data sit inside the axis, away from the frame unless widened.
    EXPECT_GE(axisFraction(axis, c.lowest), 0.0);
    EXPECT_LE(axisFraction(axis, c.highest), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Axis, ValueAxisCases, ::testing::ValuesIn(valueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& param) { return std::string(param.param.name); });

TEST(Axis, ValueAxisPadsTheDataOffTheFrame) {
    const Axis axis = valueAxis(10.0, 60.0);
    EXPECT_NEAR(axisFraction(axis, 10.0), 1.0 / 22, 1e-12);
    EXPECT_NEAR(axisFraction(axis, 60.0), 21.0 / 22, 1e-12);
}

struct LocationCase {
    const char* name;
    double end;
    std::vector<std::string> labels;
};

const std::vector<LocationCase> locationCases = {
    {"workedExamplePipe", 1000.0, {"0", "200", "400", "600", "800", "1000"}},
    {"singleNode", 0.0, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
    {"oddLength", 3.7, {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5"}},
    {"longPipe", 2.5e7, {"0", "5e6", "1e7", "1.5e7", "2e7", "2.5e7"}},
    {"tinyPipe", 1e-300, {"0", "2e-301", "4e-301", "6e-301", "8e-301", "1e-300"}},
    {"hugePipe", 1e308, {"0", "2e307", "4e307", "6e307", "8e307", "1e308"}},
};

class LocationAxisCases : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationAxisCases, RunFromZeroToTheEnd) {
    const auto& c = GetParam();
    const Axis axis = locationAxis(c.end);
    EXPECT_EQ(axis.low, 0.0);
    EXPECT_EQ(axis.high, c.end > 0 ? c.end : 1.0);
    expectReadableAxis(axis, 0.0, axis.high);
    EXPECT_EQ(labelsOf(axis), c.labels);
}

INSTANTIATE_TEST_SUITE_P(Axis, LocationAxisCases, ::testing::ValuesIn(locationCases),
                         [](const ::testing::TestParamInfo<LocationCase>& param) { return std::string(param.param.name); });

TEST(Axis, LocationsTooSmallForRoundStepsNameTheEnds) {
    const Axis axis = locationAxis(5e-324);
    EXPECT_EQ(axis.high, 5e-324);
    EXPECT_EQ(labelsOf(axis), (std::vector<std::string>{"0", "5e-324"}));
    EXPECT_EQ(axisFraction(axis, 5e-324), 1.0);
}

}  // namespace
}  // namespace pelnar::report
