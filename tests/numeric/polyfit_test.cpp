#include "numeric/polyfit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <fenv.h>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "numeric/lu.h"
#include "numeric/numeric_support.h"
#include "numeric/rounded_product.h"
#include "runtime/run_end.h"

namespace pelnar {
namespace {

using testing::bitsOf;
using testing::PipedConsole;

struct Table {
    std::vector<double> positions;
    std::vector<double> values;
};

OneBasedArray<double> oneBased(const std::vector<double>& entries) {
    OneBasedArray<double> array(static_cast<std::int32_t>(entries.size()));
    for (std::size_t k = 0; k < entries.size(); ++k) array(static_cast<std::int32_t>(k + 1)) = entries[k];
    return array;
}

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
    const auto points = static_cast<std::int32_t>(c.table.positions.size());
    const auto positions = oneBased(c.table.positions);
    const auto values = oneBased(c.table.values);

    std::vector<double> matrix(n * n);
    std::vector<double> coefficients(n);
    formNormalEquations(c.degree, points, positions, values, matrix.data(), coefficients.data());
    std::vector<double> expectedMatrix(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) expectedMatrix[i + j * n] = c.normalMatrix[i][j];
    }
    EXPECT_EQ(bitsOf(matrix), bitsOf(expectedMatrix));
    EXPECT_EQ(bitsOf(coefficients), bitsOf(c.rightHandSide));

    PipedConsole console;
    std::vector<std::int32_t> pivotIndex(n);
    double parity = 0.0;
    const auto order = static_cast<std::int32_t>(n);
    ludcmp(console.writer(), matrix.data(), order, order, pivotIndex.data(), parity);
    lusolv(matrix.data(), order, order, pivotIndex.data(), coefficients.data());
    EXPECT_EQ(pivotIndex, c.pivotIndex);
    EXPECT_EQ(parity, c.parity);
    EXPECT_EQ(bitsOf(coefficients), bitsOf(c.coefficients));

    std::vector<double> nodes(static_cast<std::size_t>(c.elementCount) + 1, -1.0);
    polyfit(console.writer(), 0.0, c.elementLength, c.elementCount, c.degree, points, positions, values, nodes);
    EXPECT_EQ(bitsOf(nodes), bitsOf(c.nodes));
    EXPECT_EQ(console.consoleBytes(), "");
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
    const auto points = static_cast<std::int32_t>(c.table.positions.size());
    constexpr double unwritten = -777.0;
    std::vector<double> nodes(static_cast<std::size_t>(c.elementCount) + 1, unwritten);
    PipedConsole console;
    std::optional<RunEnd> end;
    try {
        polyfit(console.writer(), c.layoutAngle, c.elementLength, c.elementCount, c.degree, points,
                oneBased(c.table.positions), oneBased(c.table.values), nodes);
    } catch (const RunEnd& e) {
        end = e;
    }

    std::vector<double> expected = c.nodes;
    expected.resize(nodes.size(), unwritten);
    EXPECT_EQ(bitsOf(nodes), bitsOf(expected));
    if (c.stopAt) {
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(c.nodes.size(), static_cast<std::size_t>(*c.stopAt));
        EXPECT_EQ(end->exitStatus, rejectedInputStatus);
        EXPECT_EQ(end->report, "");
        EXPECT_EQ(console.consoleBytes(),
                  "Portion of pipeline out of medium. Check its layout\r\nStop - Program terminated.\r\n");
        console.writer().endOfProcess();
        EXPECT_EQ(console.consoleBytes(),
                  "Portion of pipeline out of medium. Check its layout\r\nStop - Program terminated.\r\n\r\n");
    } else {
        EXPECT_FALSE(end.has_value());
        EXPECT_EQ(console.consoleBytes(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FitLayout, ::testing::ValuesIn(layoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& param) { return std::string(param.param.name); });

// The allowance for rounding near the top of the double range: a bound
// beyond it leaves the node inside rather than overflowing, with the run's
// traps armed.
TEST(Polyfit, BeyondTableNearTheLargestDouble) {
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
TEST(Polyfit, LongPipeMatchesTheLoopInOrder) {
    const std::int32_t elementCount = 200000;
    const std::vector<double> positions{0.0, 60000.0, 120000.0, 200000.0};
    const std::vector<double> values{10.0, 11.0, 9.5, 12.0};
    const auto fit = [&](double largest, std::vector<double>& nodes) -> std::optional<RunEnd> {
        std::vector<double> table = positions;
        table.back() = largest;
        PipedConsole console;
        try {
            polyfit(console.writer(), 0.0, 1.0, elementCount, 2, 4, oneBased(table), oneBased(values), nodes);
        } catch (const RunEnd& end) {
            return end;
        }
        return std::nullopt;
    };
    std::vector<double> nodes(static_cast<std::size_t>(elementCount) + 1, -777.0);
    ASSERT_FALSE(fit(200000.0, nodes).has_value());

    std::vector<double> coefficients(3);
    std::vector<double> matrix(9);
    formNormalEquations(2, 4, oneBased(positions), oneBased(values), matrix.data(), coefficients.data());
    std::int32_t pivots[3];
    double parity = 0.0;
    PipedConsole console;
    ludcmp(console.writer(), matrix.data(), 3, 3, pivots, parity);
    lusolv(matrix.data(), 3, 3, pivots, coefficients.data());
    for (std::int32_t i = 1; i <= elementCount; ++i) {
        ASSERT_EQ(bitsOf(nodes[static_cast<std::size_t>(i)]), bitsOf(fittedValue(i, coefficients.data(), 3))) << i;
    }

    // Node 150001 at 150001 lies beyond 150000.5.
    std::vector<double> stopped(nodes.size(), -777.0);
    const auto end = fit(150000.5, stopped);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, rejectedInputStatus);
    EXPECT_NE(stopped[150000], -777.0);
    EXPECT_EQ(stopped[150001], -777.0);
    EXPECT_EQ(stopped[200000], -777.0);
}

TEST(Polyfit, TemporariesBeyondMemoryEndTheRunWithTheAutomaticVariableReport) {
    // (2^31 - 1)^2 doubles cannot be addressed: the fit fails before it
    // obtains anything or reads the table.
    PipedConsole console;
    std::vector<double> nodes(1);
    const OneBasedArray<double> table(1);
    try {
        polyfit(console.writer(), 0.0, 1.0, 0, std::numeric_limits<std::int32_t>::max() - 1, 1, table, table, nodes);
        FAIL() << "the fit went on";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.report, "\r\nrun-time error F6773\r\n- cannot allocate automatic variable - out of memory\r\n");
    }
}

// ---- Whole-process endings of a fit --------------------------------------

void fitAllPositionsZero(RecordWriter& writer) {
    std::vector<double> nodes(3);
    polyfit(writer, 0.0, 1.0, 2, 1, 3, oneBased({0.0, 0.0, 0.0}), oneBased({1.0, 2.0, 3.0}), nodes);
}

void fitBeyondSinglePrecision(RecordWriter& writer) {
    // Position 10000 with degree 5: the matrix entry (6, 6) sums 10000^10.
    std::vector<double> nodes(2);
    polyfit(writer, 0.0, 1.0, 1, 5, 6, oneBased({10000.0, 1.0, 2.0, 3.0, 4.0, 5.0}),
            oneBased({1.0, 1.0, 1.0, 1.0, 1.0, 1.0}), nodes);
}

TEST(PolyfitProcess, AllPositionsZeroPauseThenDivideByZero) {
    const auto run = testing::runForked(fitAllPositionsZero, "\n");
    EXPECT_EQ(run.out, "singular matrix in ludcmp\r\n");
    EXPECT_EQ(run.err, "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
    EXPECT_EQ(run.status, 1);
}

TEST(PolyfitProcess, SinglePrecisionSumBeyondRangeIsAnOverflow) {
    const auto run = testing::runForked(fitBeyondSinglePrecision);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
    EXPECT_EQ(run.status, 1);
}

// ---- intPower and cosDegrees --------------------------------------------

TEST(IntPower, RepeatedSquaring) {
    struct Case {
        double x;
        std::int32_t e;
        double expected;
    };
    // 1.1^5 = 1.1 * 1.1^4 and 1.1^6 = 1.1^2 * 1.1^4; multiplying 1.1 in one
    // factor at a time would end in ...86d and ...7ac.
    const Case cases[] = {
        {0.0, 0, 1.0}, {-3.5, 0, 1.0}, {0.0, 3, 0.0}, {-2.0, 3, -8.0}, {-2.0, 4, 16.0},
        {1.1, 5, 0x1.9c4a6223e186cp+0}, {1.1, 6, 0x1.c585058dde7abp+0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(intPower(c.x, c.e)), bitsOf(c.expected)) << c.x << "^" << c.e;
    }
}

// The unrolled evaluations give the general one's values, bit for bit, one
// coordinate at a time and a block at a time.
TEST(FittedValue, UnrolledOrdersMatchTheGeneralEvaluation) {
    const std::vector<double> coefficients = {12.5, -0.0372, 4.1e-4, -2.3e-6, 7.7e-9, -1.9e-11, 3.0e-14, 5.0e-17};
    const std::vector<double> xs = {0.0, -0.0, 1.1, -1.1, 0.37, 999.999, -1.0000001, 250.0, 3.0e-3, 12345.678};
    double block[fitBlock];
    for (int k = 0; k < fitBlock; ++k) block[k] = xs[static_cast<std::size_t>(k) % xs.size()] * (1.0 + k / 7.0);
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(coefficients.size()); ++n) {
        withFittedPolynomial(n, coefficients.data(), [&](auto fitted) {
            for (const double x : xs) {
                ASSERT_EQ(bitsOf(fitted(x)), bitsOf(fittedValue(x, coefficients.data(), n))) << x << " " << n;
            }
            double values[fitBlock];
            fitted.block(block, values);
            for (int k = 0; k < fitBlock; ++k) {
                ASSERT_EQ(bitsOf(values[k]), bitsOf(fittedValue(block[k], coefficients.data(), n)))
                    << block[k] << " " << n;
            }
        });
    }
}

TEST(CosDegrees, QuadrantsAreExact) {
    struct Case {
        double angle;
        long double expected;
    };
    const Case cases[] = {
        {0.0, 1.0L}, {-0.0, 1.0L}, {360.0, 1.0L}, {-720.0, 1.0L}, {90.0, 0.0L},  {450.0, 0.0L},
        {180.0, -1.0L}, {540.0, -1.0L}, {270.0, 0.0L}, {-360.0, 1.0L},
    };
    for (const Case& c : cases) EXPECT_EQ(cosDegrees(c.angle), c.expected) << c.angle;
}

TEST(CosDegrees, OtherRemaindersGoThroughTheRadianValue) {
    // -90 is not a quadrant case: the cosine of the rounded -pi/2.
    EXPECT_EQ(static_cast<double>(cosDegrees(-90.0)), 6.123233995736766e-17);
    EXPECT_GT(cosDegrees(-90.0), 0.0L);

    // cos 60 comes back just below one half, unrounded.
    const long double cos60 = cosDegrees(60.0);
    EXPECT_LT(cos60, 0.5L);
    EXPECT_GT(cos60, 0.4999999999999999L);
    EXPECT_EQ(roundedProduct(cos60, 50.0), 24.999999999999996);
    EXPECT_EQ(roundedProduct(cos60, 10.0), 4.999999999999999);
    EXPECT_EQ(cosDegrees(420.0), cos60);  // the remainder, not the angle, is converted
    EXPECT_EQ(cosDegrees(-60.0), cos60);
}

// ---- The single rounding of the cosine step ------------------------------

long double twoTo(int k) { return std::ldexp(1.0L, k); }

// An extended-precision value times a double, and the double it must give.
struct ProductCase {
    const char* name;
    long double extended;
    double factor;
    double expected;
};

double naiveProduct(long double extended, double factor) {
    return static_cast<double>(extended * static_cast<long double>(factor));
}

TEST(RoundedProduct, RoundsOnceWhereALongDoubleProductRoundsTwice) {
    // Exact products within 2^-64 of a midpoint between two doubles: a long
    // double product lands on the midpoint and then ties to even.
    const ProductCase cases[] = {
        // (1 + 2^-51)(1 - 2^-53) = 1 + 3 * 2^-53 - 2^-104, just below the midpoint
        {"belowMidpoint", 1.0L + twoTo(-51), 1.0 - 0x1p-53, 1.0 + 0x1p-52},
        // (1 - 2^-53 + 2^-64)(1 + 2^-52) = 1 + 2^-53 + 2^-64 - ..., just above it
        {"aboveMidpoint", 1.0L - twoTo(-53) + twoTo(-64), 1.0 + 0x1p-52, 1.0 + 0x1p-52},
        {"negative", -(1.0L + twoTo(-51)), 1.0 - 0x1p-53, -(1.0 + 0x1p-52)},
        {"scaled", (1.0L + twoTo(-51)) * twoTo(-700), (1.0 - 0x1p-53) * 0x1p900, (1.0 + 0x1p-52) * 0x1p200},
    };
    for (const ProductCase& c : cases) {
        EXPECT_EQ(bitsOf(roundedProduct(c.extended, c.factor)), bitsOf(c.expected)) << c.name;
        EXPECT_NE(bitsOf(naiveProduct(c.extended, c.factor)), bitsOf(c.expected)) << c.name;
    }
}

TEST(RoundedProduct, ZerosSubnormalsAndOverflow) {
    constexpr double least = std::numeric_limits<double>::denorm_min();
    const ProductCase cases[] = {
        {"exact", 0.5L, 50.0, 25.0},
        {"zeroTimesNegative", 0.0L, -5.0, -0.0},
        {"negativeZero", -0.0L, 5.0, -0.0},
        {"zeroFactorOfHugeExtended", 1.0e4000L, 0.0, 0.0},
        {"subnormalTieToEven", 0.5L, 3 * least, 2 * least},
        {"subnormalTieToEvenDown", 0.5L, 5 * least, 2 * least},
        {"subnormalBelowTie", 0.5L - twoTo(-65), 3 * least, least},
        {"underflowToZero", -0.25L, least, -0.0},
        {"toTheLeastNormal", 1.0L - twoTo(-64), 0x1p-1022, 0x1p-1022},
    };
    for (const ProductCase& c : cases) {
        EXPECT_EQ(bitsOf(roundedProduct(c.extended, c.factor)), bitsOf(c.expected)) << c.name;
    }

    // Traps are off here: an overflowing product raises its flag and gives infinity.
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(roundedProduct(2.0L, -std::numeric_limits<double>::max()), -std::numeric_limits<double>::infinity());
    EXPECT_NE(std::fetestexcept(FE_OVERFLOW), 0);
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Reference: the long double product rounded to odd (toward zero, sticky last
// bit when inexact) and then to double; 64 bits hold two more than 53, so the
// second rounding is then the correct single one.
double roundToOddReference(long double extended, double factor) {
    volatile long double a = extended;
    volatile long double b = factor;
    const int mode = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    std::feclearexcept(FE_INEXACT);
    volatile long double truncated = a * b;
    const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
    std::fesetround(mode);
    long double product = truncated;
    if (inexact) {
        unsigned char bytes[sizeof(long double)];
        std::memcpy(bytes, &product, sizeof product);
        bytes[0] |= 1;
        std::memcpy(&product, bytes, sizeof product);
    }
    return static_cast<double>(product);
}

TEST(RoundedProduct, AgreesWithRoundToOddOnRandomOperands) {
    std::uint64_t state = 0x9E3779B97F4A7C15U;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int naiveDisagreements = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        // A cosine-like extended value with a full 64-bit significand.
        const auto significand = next() | (std::uint64_t{1} << 63);
        const long double extended =
            std::ldexp(static_cast<long double>(significand), -64 - static_cast<int>(next() % 8)) *
            ((next() & 1) != 0 ? -1.0L : 1.0L);
        // A double over the whole range, subnormals included.
        const double factor = std::bit_cast<double>(next() & 0x7FEFFFFFFFFFFFFFU);
        const double expected = roundToOddReference(extended, factor);
        ASSERT_EQ(bitsOf(roundedProduct(extended, factor)), bitsOf(expected))
            << std::hexfloat << extended << " * " << factor;
        if (bitsOf(naiveProduct(extended, factor)) != bitsOf(expected)) ++naiveDisagreements;
    }
    // The operands do reach the cases where double rounding goes wrong.
    EXPECT_GT(naiveDisagreements, 0);
}

}  // namespace
}  // namespace pelnar
