#include "numeric/lu.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "io/record_writer.h"
#include "support/bits.h"
#include "support/process.h"

namespace pelnar {
namespace {

using testing::bitsOf;

using Rows = std::vector<std::vector<double>>;

// Column-major storage of `rows` with the given leading dimension; the rows
// beyond the matrix hold a marker that must survive untouched.
constexpr double padding = 12345.678;

std::vector<double> columnMajor(const Rows& rows, std::int32_t leadingDimension) {
    const auto n = rows.size();
    std::vector<double> storage(static_cast<std::size_t>(leadingDimension) * n, padding);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) storage[i + j * static_cast<std::size_t>(leadingDimension)] = rows[i][j];
    }
    return storage;
}

Rows rowsOf(const std::vector<double>& storage, std::size_t n, std::int32_t leadingDimension) {
    Rows rows(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) rows[i][j] = storage[i + j * static_cast<std::size_t>(leadingDimension)];
    }
    return rows;
}

std::vector<std::vector<std::uint64_t>> bitsOf(const Rows& rows) {
    std::vector<std::vector<std::uint64_t>> bits;
    for (const auto& row : rows) bits.push_back(testing::bitsOf(row));
    return bits;
}

struct LuCase {
    const char* name;
    Rows matrix;
    Rows factors;  // as stored after ludcmp, row by row
    std::vector<std::int32_t> pivotIndex;
    double parity;
    std::vector<double> rightHandSide;
    std::vector<double> solution;
};

const std::vector<LuCase> luCases = {
    // One unknown: nothing to eliminate; the solve is a true division
    // (7 * (1/3) would end in ...aaa instead of ...aab).
    {"order1", {{3.0}}, {{3.0}}, {1}, 1.0, {7.0}, {0x1.2aaaaaaaaaaabp+1}},
    // Scaled candidates tie at 1.0 and the later row wins.
    {"tie", {{2.0, 1.0}, {1.0, 1.0}}, {{1.0, 1.0}, {2.0, -1.0}}, {2, 2}, -1.0, {3.0, 2.0}, {1.0, 1.0}},
    // The second pivot comes out exactly zero and is replaced, silently.
    {"rankDeficient", {{2.0, 1.0}, {1.0, 0.5}}, {{1.0, 0.5}, {2.0, 9.999999682655225e-21}}, {2, 2}, -1.0,
     {3.0, 1.5}, {1.5, 0.0}},
    // Row 1 keeps column 1; at column 2 the row that was row 3 wins.
    {"interchangeAtColumn2",
     {{4.0, 60.0, 1400.0}, {60.0, 1400.0, 36000.0}, {1400.0, 36000.0, 980000.0}},
     {{4.0, 60.0, 1400.0}, {350.0, 15000.0, 490000.0}, {15.0, 0.03333333333333333, -1333.333333333334}},
     {1, 3, 3}, -1.0, {72.5, 1045.0, 24350.0}, {20.025, -0.27249999999999996, 0.006249999999999999}},
    // Multipliers are formed with the reciprocal of the pivot: 7 * (1/3),
    // one unit in the last place below 7 / 3.
    {"reciprocalMultiplier", {{3.0, 0.0}, {7.0, 10.0}}, {{3.0, 0.0}, {0x1.2aaaaaaaaaaaap+1, 10.0}}, {1, 2}, 1.0,
     {3.0, 17.0}, {1.0, 1.0}},
    // Column 1 takes row 3 at a tie; the moved row keeps its own scale,
    // which then wins column 2 (with the scale of row 3 it would lose).
    {"scaleFollowsInterchange", {{1.0, 1.0, 0.0}, {0.0, 1.0, 1.5}, {2.0, 0.0, 1.0}},
     {{2.0, 0.0, 1.0}, {0.5, 1.0, -0.5}, {0.0, 1.0, 2.0}}, {3, 3, 3}, 1.0, {3.0, 6.5, 5.0}, {1.0, 2.0, 3.0}},
};

void PrintTo(const LuCase& c, std::ostream* os) { *os << c.name; }

class LuExamples : public ::testing::TestWithParam<std::tuple<LuCase, std::int32_t>> {};

TEST_P(LuExamples, FactorsAndSolvesBitForBit) {
    const auto& [c, extraRows] = GetParam();
    const auto n = static_cast<std::int32_t>(c.matrix.size());
    const std::int32_t leadingDimension = n + extraRows;
    auto storage = columnMajor(c.matrix, leadingDimension);
    std::vector<std::int32_t> pivotIndex(c.matrix.size(), -7);
    double parity = 0.0;

    int zeroRows = 0;
    ludcmp(storage.data(), n, leadingDimension, pivotIndex.data(), parity, [&] { ++zeroRows; });

    EXPECT_EQ(bitsOf(rowsOf(storage, c.matrix.size(), leadingDimension)), bitsOf(c.factors));
    EXPECT_EQ(pivotIndex, c.pivotIndex);
    EXPECT_EQ(parity, c.parity);
    EXPECT_EQ(zeroRows, 0);  // no pause, also for the replaced pivot
    for (std::size_t k = 0; k < storage.size(); ++k) {
        if (static_cast<std::int32_t>(k % static_cast<std::size_t>(leadingDimension)) >= n) {
            EXPECT_EQ(storage[k], padding) << "storage element " << k;
        }
    }

    const auto factors = storage;
    auto b = c.rightHandSide;
    lusolv(storage.data(), n, leadingDimension, pivotIndex.data(), b.data());
    EXPECT_EQ(bitsOf(b), bitsOf(c.solution));
    EXPECT_EQ(bitsOf(storage), bitsOf(factors));  // the factors serve further right-hand sides
}

std::string luCaseName(const ::testing::TestParamInfo<LuExamples::ParamType>& param) {
    return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) == 0 ? "" : "_widerStorage");
}

INSTANTIATE_TEST_SUITE_P(Cases, LuExamples, ::testing::Combine(::testing::ValuesIn(luCases), ::testing::Values(0, 2)),
                         luCaseName);

TEST(Ludcmp, TinyPivotIsTheSinglePrecisionValue) {
    EXPECT_EQ(bitsOf(tinyPivot), 0x3BC79CA100000000U);
}

// Factors without interchanges: rows (1, 0, 0), (0.5, 1, 0), (0, 0, 1).
class LeadingZeros : public ::testing::Test {
protected:
    void SetUp() override {
        ludcmp(storage.data(), 3, 3, pivotIndex.data(), parity);
        ASSERT_EQ(pivotIndex, (std::vector<std::int32_t>{1, 2, 3}));
    }
    std::vector<double> storage = columnMajor({{1.0, 0.0, 0.0}, {0.5, 1.0, 0.0}, {0.0, 0.0, 1.0}}, 3);
    std::vector<std::int32_t> pivotIndex = std::vector<std::int32_t>(3);
    double parity = 0.0;
};

TEST_F(LeadingZeros, PassThroughTheForwardPassWithoutArithmetic) {
    std::vector<double> b = {0.0, 0.0, 5.0};
    lusolv(storage.data(), 3, 3, pivotIndex.data(), b.data());
    EXPECT_EQ(bitsOf(b), bitsOf({0.0, 0.0, 5.0}));

    // Signed zeros show it: -0.0 - 0.5 * -0.0 would give +0.0 in row 2, and
    // the back substitution keeps the sign through -0.0 - 0 * 5.
    b = {-0.0, -0.0, 5.0};
    lusolv(storage.data(), 3, 3, pivotIndex.data(), b.data());
    EXPECT_EQ(bitsOf(b), bitsOf({0.0, -0.0, 5.0}));
}

TEST(Ludcmp, OrderZeroOnlySetsTheParity) {
    double matrix = 4.0;
    std::int32_t pivot = 9;
    double parity = -1.0;
    ludcmp(&matrix, 0, 1, &pivot, parity);
    EXPECT_EQ(parity, 1.0);
    double b = 2.5;
    lusolv(&matrix, 0, 1, &pivot, &b);
    EXPECT_EQ(matrix, 4.0);
    EXPECT_EQ(pivot, 9);
    EXPECT_EQ(b, 2.5);
}

TEST(Ludcmp, OrdersAbove500GetScaleStorageOfTheirOwn) {
    // The reversal permutation times 2: every column up to the middle swaps
    // rows, the scales of rows beyond 500 are read and written.
    constexpr std::int32_t n = 600;
    Rows rows(n, std::vector<double>(n, 0.0));
    for (std::int32_t i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(n - 1 - i)] = 2.0;
    auto storage = columnMajor(rows, n);
    std::vector<std::int32_t> pivotIndex(n);
    double parity = 0.0;
    ludcmp(storage.data(), n, n, pivotIndex.data(), parity);

    std::vector<std::int32_t> expectedPivots(n);
    for (std::int32_t j = 1; j <= n; ++j) expectedPivots[static_cast<std::size_t>(j - 1)] = j <= n / 2 ? n + 1 - j : j;
    EXPECT_EQ(pivotIndex, expectedPivots);
    EXPECT_EQ(parity, 1.0);  // 300 interchanges

    std::vector<double> b(n);
    for (std::int32_t i = 1; i <= n; ++i) b[static_cast<std::size_t>(i - 1)] = i;
    lusolv(storage.data(), n, n, pivotIndex.data(), b.data());
    for (std::int32_t j = 1; j <= n; ++j) {
        EXPECT_EQ(b[static_cast<std::size_t>(j - 1)], (n + 1 - j) / 2.0) << "unknown " << j;
    }
}

TEST(Ludcmp, ZeroRowPausesThenDividesByZero) {
    // Traps are off here, so the division by the zero row maximum only
    // raises its flag.
    auto storage = columnMajor({{1.0, 2.0, 3.0}, {0.0, -0.0, 0.0}, {4.0, 5.0, 7.0}}, 3);
    std::vector<std::int32_t> pivotIndex(3);
    double parity = 0.0;
    int zeroRows = 0;
    bool flagBeforePause = true;
    std::feclearexcept(FE_ALL_EXCEPT);
    ludcmp(storage.data(), 3, 3, pivotIndex.data(), parity, [&] {
        ++zeroRows;
        flagBeforePause = std::fetestexcept(FE_DIVBYZERO) != 0;
    });
    EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(zeroRows, 1);
    EXPECT_FALSE(flagBeforePause);
}

void factoriseZeroRow(RecordWriter& writer) {
    auto storage = columnMajor({{1.0, 2.0}, {0.0, 0.0}}, 2);
    std::vector<std::int32_t> pivotIndex(2);
    double parity = 0.0;
    ludcmp(storage.data(), 2, 2, pivotIndex.data(), parity, [&writer] { writer.pauseRun("singular matrix in ludcmp"); });
}

TEST(Ludcmp, ZeroRowEndsTheRunWithTheDivideByZeroReportAfterThePause) {
    const auto run = testing::runForked(factoriseZeroRow, "\n");
    EXPECT_EQ(run.out, "singular matrix in ludcmp\r\n");
    EXPECT_EQ(run.err, "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace pelnar
