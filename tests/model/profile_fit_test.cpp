// The profile fit: its worked examples from the normal equations to the
// nodes, the layout along the tables' axis and its range check, a long pipe
// on two threads, and the ways a fit ends a whole run.
#include "model/profile_fit.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <fenv.h>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/record_writer.h"
#include "numeric/fitted_polynomial.h"
#include "numeric/least_squares.h"
#include "numeric/lu.h"
#include "runtime/stop.h"
#include "support/bits.h"
#include "support/process.h"

namespace pelnar {
namespace {

using testing::bitsOf;

struct Table {
    std::vector<double> positions;
    std::vector<double> values;
};

// ---- The worked fits: normal equations, solve and nodes ------------------

struct FitCase {
    const char* name;
    std::int32_t degree;
    Table table;
    double elementLength;
    std::int32_t elementCount;
    std::vector<std::vector<double>> normalMatrix;  // row by row
    std::vector<double> rightHandSide;
    std::vector<std::int32_t> pivotIndex;
    double parity;
    std::vector<double> coefficients;
    std::vector<double> nodes;
};

const std::vector<FitCase> fitCases = {
    // Node 4 lies exactly on the largest position and passes.
    {"degree1", 1, {{0.0, 50.0, 100.0}, {10.0, 12.0, 15.0}}, 25.0, 4, {{3.0, 150.0}, {150.0, 12500.0}},
     {37.0, 2100.0}, {1, 2}, 1.0, {9.833333333333334, 0.05},
     {9.833333333333334, 11.083333015441895, 12.333333015441895, 13.583333015441895, 14.833333015441895}},
    {"degree2", 2, {{0.0, 10.0, 20.0, 30.0}, {20.0, 18.0, 17.0, 17.5}}, 10.0, 3,
     {{4.0, 60.0, 1400.0}, {60.0, 1400.0, 36000.0}, {1400.0, 36000.0, 980000.0}}, {72.5, 1045.0, 24350.0},
     {1, 3, 3}, -1.0, {20.025, -0.27249999999999996, 0.006249999999999999},
     {20.025, 17.924999237060547, 17.075000762939453, 17.474998474121094}},
    // Single-precision sums: double sums would give the coefficients
    // (-0.6666666666666675, 15.000000000000004).
    {"singlePrecisionSums", 1, {{0.1, 0.2, 0.3}, {1.0, 2.0, 4.0}}, 0.1, 2,
     {{3.0, 0.6000000238418579}, {0.6000000238418579, 0.14000000059604645}}, {7.0, 1.7000000476837158}, {2, 2},
     -1.0, {-0.6666680475082467, 15.000006308161202}, {-0.6666680475082467, 0.8333325982093811, 2.3333332538604736}},
    // Node 0 is the quotient itself, the others its single-precision value.
    {"degree0", 0, {{0.0, 50.0, 100.0}, {10.0, 12.0, 15.0}}, 25.0, 4, {{3.0}}, {37.0}, {1}, 1.0,
     {12.333333333333334},
     {12.333333333333334, 12.333333015441895, 12.333333015441895, 12.333333015441895, 12.333333015441895}},
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitExamples : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitExamples, NormalEquationsSolutionAndNodesBitForBit) {
    const FitCase& c = GetParam();
    const auto n = static_cast<std::size_t>(c.degree + 1);
    std::vector<double> matrix(n * n);
    std::vector<double> coefficients(n);
    formNormalEquations(c.degree, c.table.positions, c.table.values, matrix.data(), coefficients.data());
    std::vector<double> expectedMatrix(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) expectedMatrix[i + j * n] = c.normalMatrix[i][j];
    }
    EXPECT_EQ(bitsOf(matrix), bitsOf(expectedMatrix));
    EXPECT_EQ(bitsOf(coefficients), bitsOf(c.rightHandSide));

    std::vector<std::int32_t> pivotIndex(n);
    double parity = 0.0;
    const auto order = static_cast<std::int32_t>(n);
    ludcmp(matrix.data(), order, order, pivotIndex.data(), parity);
    lusolv(matrix.data(), order, order, pivotIndex.data(), coefficients.data());
    EXPECT_EQ(pivotIndex, c.pivotIndex);
    EXPECT_EQ(parity, c.parity);
    EXPECT_EQ(bitsOf(coefficients), bitsOf(c.coefficients));

    EXPECT_EQ(bitsOf(fitLeastSquares(c.degree, c.table.positions, c.table.values, {})), bitsOf(c.coefficients));

    std::vector<double> nodes(static_cast<std::size_t>(c.elementCount) + 1, -1.0);
    const ProfileFit fit = fitProfile({0.0, c.elementLength, c.elementCount}, c.degree, c.table.positions,
                                      c.table.values, nodes, {});
    EXPECT_EQ(bitsOf(nodes), bitsOf(c.nodes));
    EXPECT_EQ(bitsOf(fit.coefficients), bitsOf(c.coefficients));
    EXPECT_EQ(fit.pointCount, static_cast<std::int32_t>(c.table.positions.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FitExamples, ::testing::ValuesIn(fitCases),
                         [](const ::testing::TestParamInfo<FitCase>& param) { return std::string(param.param.name); });

// ---- The layout: angle, repeated addition and the range check -----------

const Table firstTable = {{0.0, 50.0, 100.0}, {10.0, 12.0, 15.0}};

struct LayoutCase {
    const char* name;
    double layoutAngle;
    double elementLength;
    std::int32_t elementCount;
    std::int32_t degree;
    Table table;
    std::vector<double> nodes;           // node values written, in order
    std::optional<std::int32_t> stopAt;  // node at which the run stops
};

const std::vector<LayoutCase> layoutCases = {
    // cos 180 is exactly -1: the polynomial is extrapolated to -25 .. -100.
    {"angle180", 180.0, 25.0, 4, 1, firstTable,
     {9.833333333333334, 8.583333015441895, 7.3333330154418945, 6.0833330154418945, 4.8333330154418945},
     std::nullopt},
    // Every coordinate stays 0, even with the largest position exactly 0.
    {"angle90", 90.0, 25.0, 3, 0, {{-10.0, 0.0}, {1.0, 2.0}}, {1.5, 1.5, 1.5, 1.5}, std::nullopt},
    {"angle270", 270.0, 25.0, 2, 0, {{-10.0, 0.0}, {1.0, 2.0}}, {1.5, 1.5, 1.5}, std::nullopt},
    // The step is 50 * cos 60 = 24.999999999999996: node 4 lies at
    // 99.99999999999999 and passes; a step of 25.000000000000007 would not.
    {"angle60", 60.0, 50.0, 4, 1, firstTable,
     {9.833333333333334, 11.083333015441895, 12.333333015441895, 13.583333015441895, 14.833333015441895},
     std::nullopt},
    // 0.1 + 0.1 + 0.1 = 0.30000000000000004 lies beyond 0.3 by its rounding
    // alone, and passes.
    {"repeatedAdditionWithinRounding", 0.0, 0.1, 3, 0, {{0.0, 0.3}, {1.0, 2.0}}, {1.5, 1.5, 1.5, 1.5}, std::nullopt},
    // Node 1 at 1.0 may lie (1 + 2) spacings of 2^-52 beyond the table, and
    // not one spacing of 2^-53 more.
    {"withinRoundingAllowance", 0.0, 1.0, 1, 0, {{0.0, 0x1.ffffffffffffap-1}, {1.0, 2.0}}, {1.5, 1.5}, std::nullopt},
    {"beyondRoundingAllowance", 0.0, 1.0, 1, 0, {{0.0, 0x1.ffffffffffff8p-1}, {1.0, 2.0}}, {1.5}, 1},
    // Ten steps of 0.1 reach 0.9999999999999999, inside a table ending at 1.
    {"repeatedAdditionPasses", 0.0, 0.1, 10, 0, {{0.0, 1.0}, {1.0, 2.0}}, std::vector<double>(11, 1.5), std::nullopt},
    // The sum, not 10 * 0.1 = 1.0, is checked against the table.
    {"repeatedAdditionNotProduct", 0.0, 0.1, 10, 0, {{0.0, 0.9999999999999999}, {1.0, 2.0}},
     std::vector<double>(11, 1.5), std::nullopt},
    // The step cos 60 * 459.3 rounded once is 229.64999999999995; through a
    // long double product it would be 229.64999999999998, beyond the table.
    {"stepRoundedOnce", 60.0, 459.3, 1, 0, {{0.0, 229.64999999999995}, {1.0, 2.0}}, {1.5, 1.5}, std::nullopt},
    // Node 4 at 120 lies beyond 100; nodes 0 to 3 are written.
    {"outOfMedium", 0.0, 30.0, 4, 1, firstTable,
     {9.833333333333334, 11.333333015441895, 12.833333015441895, 14.333333015441895}, 4},
    // A table wholly below zero: node 1 at -5 already lies beyond -10.
    {"allPositionsNegative", 180.0, 5.0, 2, 0, {{-100.0, -10.0}, {1.0, 2.0}}, {1.5}, 1},
    // With no element there is no range check at all.
    {"noElements", 0.0, 30.0, 0, 0, {{-5.0, -1.0}, {1.0, 2.0}}, {1.5}, std::nullopt},
    // Only the largest position limits the layout, wherever it stands in
    // the table.
    {"largestPositionAnywhere", 0.0, 25.0, 4, 0, {{100.0, -3.0, 50.0}, {1.0, 2.0, 3.0}},
     {2.0, 2.0, 2.0, 2.0, 2.0}, std::nullopt},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class FitLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FitLayout, NodesAndStop) {
    const LayoutCase& c = GetParam();
    constexpr double unwritten = -777.0;
    std::vector<double> nodes(static_cast<std::size_t>(c.elementCount) + 1, unwritten);
    std::optional<std::string> stop;
    try {
        fitProfile({c.layoutAngle, c.elementLength, c.elementCount}, c.degree, c.table.positions, c.table.values,
                   nodes, {});
    } catch (const Stop& s) {
        stop = std::string(s.message);
    }

    std::vector<double> expected = c.nodes;
    expected.resize(nodes.size(), unwritten);
    EXPECT_EQ(bitsOf(nodes), bitsOf(expected));
    if (c.stopAt) {
        EXPECT_EQ(c.nodes.size(), static_cast<std::size_t>(*c.stopAt));
        EXPECT_EQ(stop.value_or("no stop"), "Portion of pipeline out of medium. Check its layout");
    } else {
        EXPECT_FALSE(stop.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FitLayout, ::testing::ValuesIn(layoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& param) { return std::string(param.param.name); });

// The allowance for rounding near the top of the double range: a bound
// beyond it leaves the node inside rather than overflowing, with the run's
// traps armed.
TEST(ProfileFit, BeyondTableNearTheLargestDouble) {
    constexpr double largest = std::numeric_limits<double>::max();
    const struct {
        double coordinate;
        std::int64_t node;
        double position;
        bool beyond;
    } cases[] = {
        {largest, 1, std::nextafter(largest, 0.0), false},
        {largest, 1, largest / 2, true},
        {-1.0, 1, -1.0 - 0x1p-52, false},
        {0x1p-1074, 5, 0.0, false},
        {0x1p-1070, 5, 0.0, true},
    };
    ::feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    bool results[std::size(cases)];
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        results[k] = beyondTable(cases[k].coordinate, cases[k].node, cases[k].position);
    }
    ::fedisableexcept(FE_ALL_EXCEPT);
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(results[k], cases[k].beyond) << k;
}

// A long pipe, whose node loop runs its second half ahead on another
// thread: every node as the loop in order gives it, and a stop late in the
// pipe at its node, with the nodes before it written and none after it.
TEST(ProfileFit, LongPipeMatchesTheLoopInOrder) {
    const std::int32_t elementCount = 200000;
    const std::vector<double> positions{0.0, 60000.0, 120000.0, 200000.0};
    const std::vector<double> values{10.0, 11.0, 9.5, 12.0};
    const auto fit = [&](double largest, std::vector<double>& nodes) -> std::optional<std::string> {
        std::vector<double> table = positions;
        table.back() = largest;
        try {
            fitProfile({0.0, 1.0, elementCount}, 2, table, values, nodes, {});
        } catch (const Stop& stop) {
            return std::string(stop.message);
        }
        return std::nullopt;
    };
    std::vector<double> nodes(static_cast<std::size_t>(elementCount) + 1, -777.0);
    ASSERT_FALSE(fit(200000.0, nodes).has_value());

    const std::vector<double> coefficients = fitLeastSquares(2, positions, values, {});
    for (std::int32_t i = 1; i <= elementCount; ++i) {
        ASSERT_EQ(bitsOf(nodes[static_cast<std::size_t>(i)]), bitsOf(fittedValue(i, coefficients.data(), 3))) << i;
    }

    // Node 150001 at 150001 lies beyond 150000.5.
    std::vector<double> stopped(nodes.size(), -777.0);
    EXPECT_EQ(fit(150000.5, stopped).value_or("no stop"), "Portion of pipeline out of medium. Check its layout");
    EXPECT_NE(stopped[150000], -777.0);
    EXPECT_EQ(stopped[150001], -777.0);
    EXPECT_EQ(stopped[200000], -777.0);
}

// ---- Whole-process endings of a fit --------------------------------------

void fitAllPositionsZero(RecordWriter& writer) {
    std::vector<double> nodes(3);
    fitProfile({0.0, 1.0, 2}, 1, std::vector<double>{0.0, 0.0, 0.0}, std::vector<double>{1.0, 2.0, 3.0}, nodes,
               [&writer] { writer.pauseRun("singular matrix in ludcmp"); });
}

void fitBeyondSinglePrecision(RecordWriter& writer) {
    // Position 10000 with degree 5: the matrix entry (6, 6) sums 10000^10.
    static_cast<void>(writer);
    std::vector<double> nodes(2);
    fitProfile({0.0, 1.0, 1}, 5, std::vector<double>{10000.0, 1.0, 2.0, 3.0, 4.0, 5.0},
               std::vector<double>{1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, nodes, {});
}

TEST(ProfileFitProcess, AllPositionsZeroPauseThenDivideByZero) {
    const auto run = testing::runForked(fitAllPositionsZero, "\n");
    EXPECT_EQ(run.out, "singular matrix in ludcmp\r\n");
    EXPECT_EQ(run.err, "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
    EXPECT_EQ(run.status, 1);
}

TEST(ProfileFitProcess, SinglePrecisionSumBeyondRangeIsAnOverflow) {
    const auto run = testing::runForked(fitBeyondSinglePrecision);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace pelnar
