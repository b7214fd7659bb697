// The least-squares solve's limits.
#include "numeric/least_squares.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "runtime/run_end.h"

namespace pelnar {
namespace {

TEST(LeastSquares, TemporariesBeyondMemoryEndTheRunWithTheAutomaticVariableReport) {
    // (2^31 - 1)^2 doubles cannot be addressed: the fit fails before it
    // obtains anything or reads the table.
    const std::vector<double> table(1);
    try {
        fitLeastSquares(std::numeric_limits<std::int32_t>::max() - 1, table, table, {});
        FAIL() << "the fit went on";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.report, "\r\nrun-time error F6773\r\n- cannot allocate automatic variable - out of memory\r\n");
    }
}

}  // namespace
}  // namespace pelnar
