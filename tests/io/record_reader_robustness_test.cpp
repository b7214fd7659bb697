/*
 * Feeds 4000 inputs through a RecordReader, alternating pure random bytes with mutated seed
 * records, with the invalid, divide-by-zero and overflow traps enabled while reading. Each input
 * must end in values or a run end with status 1 and a READ report, and the reals read must stay
 * finite. The fixed seed repeats the same input sequence on every run, and the loop stops at the
 * first failing round.
 */
#include <fenv.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "io/record_reader.h"
#include "runtime/run_end.h"
#include "support/process.h"

namespace pelnar {
namespace {

// Characters the scanner treats specially, weighted into the random inputs.
constexpr std::string_view special = " \t\r\n,/*'\"()#+-.eEdD0123456789";

// Seeds mix plain records, quoted text with doubled quotes and an embedded line end, repeat
// counts, radix forms, empty fields and stray CR bytes.
const std::vector<std::string> seeds = {
    "1 0.1\n2 4.5E-5\n3 1000.0\n",
    "9 'Steel' 45.0 0.006\n10 'Coating' 0.25 0.02\n0\n",
    "12 'Water' 998.0 0.001 0.6 4180.0 0.01\n",
    "3*1.5, 2* ,5/ x\n'It''s' (a b) 16#FF -#7f 1.5+3\r\n",
    "'ab\nXcd' 2*'q' 1,,2 ,\n\n  \t\n7\r9\n",
};

// Length is 0 to 400, so an empty file is tried; 8 of every 10 bytes come from `special` and the
// rest can be any byte.
std::string randomBytes(std::mt19937& random) {
    std::uniform_int_distribution<int> length(0, 400);
    std::uniform_int_distribution<int> choice(0, 9);
    std::uniform_int_distribution<std::size_t> pick(0, special.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : bytes) c = choice(random) < 8 ? special[pick(random)] : static_cast<char>(byte(random));
    return bytes;
}

std::string mutated(std::mt19937& random) {
    std::string bytes = seeds[std::uniform_int_distribution<std::size_t>(0, seeds.size() - 1)(random)];
    const int edits = std::uniform_int_distribution<int>(1, 8)(random);
    for (int e = 0; e < edits; ++e) {
        // `at` may equal the size: insert then appends, replace and erase do nothing, and
        // truncation keeps everything.
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size())(random);
        const char c = special[std::uniform_int_distribution<std::size_t>(0, special.size() - 1)(random)];
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0: bytes.insert(at, 1, c); break;
        case 1:
            if (at < bytes.size()) bytes[at] = c;
            break;
        case 2:
            if (at < bytes.size()) bytes.erase(at, 1);
            break;
        case 3:
            // A run long enough to pass the value text limit or a block.
            bytes.insert(at, std::uniform_int_distribution<std::size_t>(200, 1100)(random), c);
            break;
        default: bytes.resize(at); break;
        }
    }
    return bytes;
}

// Reads steps of random items until the input ends the run; only values or
// a read report may come out.
void readThrough(RecordReader& reader, std::mt19937& random, const std::string& bytes) {
    // A count of zero gives an empty step, testing beginStep followed directly by endStep.
    std::uniform_int_distribution<int> itemCount(0, 6);
    std::uniform_int_distribution<int> kind(0, 3);
    std::int32_t i = 0;
    float f = 0.0F;
    double d = 0.0;
    Text10 t = blankText10;
    try {
        // Capped at 64 steps, so an input that never reaches an end still finishes.
        for (int step = 0; step < 64; ++step) {
            reader.beginStep();
            const int items = itemCount(random);
            for (int n = 0; n < items; ++n) {
                switch (kind(random)) {
                case 0: reader.readInt32(i); break;
                case 1: reader.readReal32(f); break;
                case 2: reader.readReal64(d); break;
                default: reader.readText10(t); break;
                }
            }
            reader.endStep();
        }
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.report.rfind("\r\nrun-time error F", 0), 0U) << end.report;
        EXPECT_NE(end.report.find(": READ("), std::string::npos) << end.report;
    }
    // f and d start at 0 and change only through reads, so this checks whatever the last real read
    // left.
    EXPECT_TRUE(std::isfinite(f) && std::isfinite(d)) << bytes;
}

TEST(RecordReaderRobustness, AnyBytesGiveValuesOrAReport) {
    testing::TempDir dir;
    const std::string path = (dir.path() / "input.txt").string();
    std::mt19937 random(20240611);
    // Clears stale flags before any trap is enabled, so an earlier flag cannot fire when the traps
    // go on.
    std::feclearexcept(FE_ALL_EXCEPT);
    for (int round = 0; round < 4000; ++round) {
        const std::string bytes = round % 2 == 0 ? randomBytes(random) : mutated(random);
        dir.write("input.txt", bytes);
        RecordReader reader;
        reader.openInput(path);
        ::feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        readThrough(reader, random, bytes);
        ::fedisableexcept(FE_ALL_EXCEPT);
        // Stops after the first failing round, so the output shows one bad input rather than many.
        if (::testing::Test::HasFailure()) break;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace pelnar
