/*
 * Tests number rendering and record building for the results writer. renderReal is held to fixed
 * cases and to a slow snprintf-based reference over hundreds of thousands of values, and
 * seventeenDigits to std::to_chars. The standalone pair-record writers, plain and 512-bit lane
 * versions, are held to the records RecordBuilder gives for two Real64 items. RecordWriter is then
 * driven through beginWrite, item writes and endWrite into a results file or a memory-backed
 * console, checking record layout, line splitting, shortening of an old file, failure reports and
 * the console's line ends and stop text.
 */
#include "io/record_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/decimal_digits.h"
#include "io/pair_record_lanes.h"
#include "io/pair_records.h"
#include "io/real_text.h"
#include "io/record_builder.h"
#include "runtime/run_end.h"
#include "runtime/switches.h"
#include "support/memory_file.h"
#include "support/process.h"

namespace pelnar {
namespace {

using testing::MemoryFile;
using testing::TempDir;

// Shorthands that fix the kind for the randomized comparisons.
std::string render32(float value) { return renderReal(value, RealKind::Real32); }
std::string render64(double value) { return renderReal(value, RealKind::Real64); }

// value is a double for both kinds. The Real32 rows use float literals, so each holds an exact
// float, e.g. 0.01F rather than the double 0.01.
struct RenderCase {
    double value;
    RealKind kind;
    const char* text;
};

TEST(RenderReal, ReproducesEveryRenderingRule) {
    const RenderCase cases[] = {
        // Single precision: 7 significant digits, fixed form for 1 <= n <= 7.
        {12.5F, RealKind::Real32, "12.500000"},
        {1.0E-7F, RealKind::Real32, "1.000000E-07"},
        {1.0E9F, RealKind::Real32, "1.000000E+09"},
        {9999999.0F, RealKind::Real32, "9999999.000000"},
        {10000000.0F, RealKind::Real32, "1.000000E+07"},
        {0.999F, RealKind::Real32, "9.990000E-01"},
        {-42.0F, RealKind::Real32, "-42.000000"},
        {0.1F, RealKind::Real32, "1.000000E-01"},
        {123.456F, RealKind::Real32, "123.456000"},
        {0.5F, RealKind::Real32, "5.000000E-01"},
        {0.0F, RealKind::Real32, "0.000000E+00"},
        {-0.0F, RealKind::Real32, "-0.000000E+00"},
        {static_cast<float>(1234567.123456789), RealKind::Real32, "1234567.000000"},
        {5.0824223F, RealKind::Real32, "5.082422"},
        {static_cast<float>(2.1640814793499885e-06), RealKind::Real32, "2.164081E-06"},
        // Half up on the 17 digits carries out of the first digit: 0.01 as a
        // float has the digits 99999997764825821.
        {0.01F, RealKind::Real32, "1.000000E-02"},
        {1.0E-20F, RealKind::Real32, "1.000000E-20"},
        {std::numeric_limits<float>::denorm_min(), RealKind::Real32, "1.401298E-45"},
        {std::numeric_limits<float>::max(), RealKind::Real32, "3.402823E+38"},
        // Double precision: 16 significant digits.
        {12.5, RealKind::Real64, "12.500000000000000"},
        {0.1, RealKind::Real64, "1.000000000000000E-001"},
        {3.14159265358979, RealKind::Real64, "3.141592653589790"},
        {100.0, RealKind::Real64, "100.000000000000000"},
        {0.0, RealKind::Real64, "0.000000000000000E+000"},
        {-0.0, RealKind::Real64, "-0.000000000000000E+000"},
        {1.0E-7, RealKind::Real64, "1.000000000000000E-007"},
        {1.0E9, RealKind::Real64, "1.000000000000000E+009"},
        {1234567.123456789, RealKind::Real64, "1234567.123456789000000"},
        {-1234567.123456789, RealKind::Real64, "-1234567.123456789000000"},
        {9.9799997769296169281005859375, RealKind::Real64, "9.979999776929617"},
        {60.099998474121094, RealKind::Real64, "60.099998474121090"},
        {60.0, RealKind::Real64, "60.000000000000000"},
        {1.0, RealKind::Real64, "1.000000000000000"},
        {10.0, RealKind::Real64, "10.000000000000000"},
        {0.30000000000000004, RealKind::Real64, "3.000000000000000E-001"},
        {0.9999999999999999, RealKind::Real64, "9.999999999999999E-001"},
        // 1e-6 and 1e24 have the digits 99999999999999995 and 99999999999999998:
        // the carry out of the first digit moves the exponent.
        {1.0E-6, RealKind::Real64, "1.000000000000000E-006"},
        {1.0E24, RealKind::Real64, "1.000000000000000E+024"},
        {9999999.999999998, RealKind::Real64, "9999999.999999998000000"},
        {-9999999.999999998, RealKind::Real64, "-9999999.999999998000000"},
        {10000000.0, RealKind::Real64, "1.000000000000000E+007"},
        {std::numeric_limits<double>::max(), RealKind::Real64, "1.797693134862316E+308"},
        {std::numeric_limits<double>::denorm_min(), RealKind::Real64, "4.940656458412465E-324"},
        {-1.0E-300, RealKind::Real64, "-1.000000000000000E-300"},
    };
    // Every row is checked; a failure names the value and the kind it was rendered as.
    for (const auto& c : cases) {
        EXPECT_EQ(renderReal(c.value, c.kind), c.text)
            << "value " << c.value << (c.kind == RealKind::Real32 ? " as real32" : " as real64");
    }
}

// An independent, slow rendering: the C library's 17 digits, rounded half up
// by hand on the decimal string.
std::string referenceRender(double value, RealKind kind) {
    // Real32 keeps 7 significant digits, shows 6 after the point in the E form and uses a
    // two-digit exponent; Real64 keeps 16, shows 15 and uses three.
    const bool single = kind == RealKind::Real32;
    const int decimals = single ? 6 : 15;
    const int significant = single ? 7 : 16;
    const int exponentWidth = single ? 2 : 3;
    char text[64];
    // '%.16e' of the magnitude gives seventeen significant digits, e.g. '1.2500000000000000e+01'
    // for 12.5. The sign is added at the end from signbit, so -0.0 keeps its minus.
    std::snprintf(text, sizeof text, "%.16e", std::fabs(value));
    // The digit before the point and the sixteen after it, with the point dropped.
    std::string digits = std::string(1, text[0]) + std::string(text + 2, 16);
    int exponent = std::atoi(std::strchr(text, 'e') + 1);
    const bool zero = value == 0.0;
    // n counts the digits before the point: 12.5 has exponent 1 and n = 2, inside the fixed range.
    // Zero takes n = 0 and so goes to the E form.
    int n = zero ? 0 : exponent + 1;
    const bool fixed = n >= 1 && n <= 7;
    std::string kept = digits.substr(0, static_cast<std::size_t>(significant));
    // Rounds half up, looking only at the first dropped digit. For 0.01F the text is
    // 9.9999997764825821e-03, so n = -2; 9999999 followed by 7 becomes 10000000, one digit longer,
    // so n becomes -1 and the shown exponent is -2.
    if (digits[static_cast<std::size_t>(significant)] >= '5') {
        // Add one as a decimal integer.
        long long number = std::stoll(kept) + 1;
        std::string bumped = std::to_string(number);
        // A carry out of the first digit, as from 9999999 to 10000000, gives the value one more
        // place before the point.
        if (bumped.size() > kept.size()) {
            ++n;
            bumped.pop_back();
        }
        kept = bumped;
    }
    // Zeros pad the kept digits so the substrings below never run short; e.g. 100.0 as Real64
    // needs 3 + 15 digits, but only sixteen are kept.
    kept.append(64, '0');
    std::string out = std::signbit(value) ? "-" : "";
    // Fixed form: n digits, the point, then decimals more; 12.5 as Real32 gives '12' and '500000'.
    if (fixed) {
        out += kept.substr(0, static_cast<std::size_t>(n)) + "." +
               kept.substr(static_cast<std::size_t>(n), static_cast<std::size_t>(decimals));
    } else {
        // Zero shows exponent 0, not n - 1 = -1.
        const int shown = zero ? 0 : n - 1;
        char exponentText[16];
        // The exponent carries an explicit sign and is zero-padded to its width, e.g. -7 at width
        // 3 gives 'E-007'.
        std::snprintf(exponentText, sizeof exponentText, "E%c%0*d", shown < 0 ? '-' : '+', exponentWidth,
                      std::abs(shown));
        out += kept.substr(0, 1) + "." + kept.substr(1, static_cast<std::size_t>(decimals)) + exponentText;
    }
    return out;
}

// Doubles and floats of every kind: random bits, the neighbourhoods where
// the form or the carry changes (powers of ten, just below 10^7 and 1),
// subnormals, and magnitudes spread evenly over the range the results
// usually hold.
struct TestValues {
    // Only finite values go in. The floats are gathered alongside the doubles, not converted one
    // to one from them.
    std::vector<double> doubles;
    std::vector<float> floats;
};

TestValues testValues() {
    // A fixed seed, so every run checks the same values and a failure repeats.
    std::mt19937_64 random(20261212);
    TestValues values;
    auto& doubles = values.doubles;
    auto& floats = values.floats;
    // Each random word gives one double from all 64 bits and one float from its low 32 bits;
    // infinities and NaNs are skipped.
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        const double d = std::bit_cast<double>(bits);
        if (std::isfinite(d)) doubles.push_back(d);
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (std::isfinite(f)) floats.push_back(f);
    }
    // Each power of ten from 10^-325 to 10^308, with both signs, plus its three next values toward
    // zero. The floats take only the positive side, with exponents clamped to -45 .. 38, so the
    // values at both ends repeat.
    for (int e = -325; e <= 308; ++e) {
        double d = std::pow(10.0, e);
        for (int k = 0; k < 4; ++k) {
            doubles.push_back(d);
            doubles.push_back(-d);
            d = std::nextafter(d, 0.0);
        }
        float f = static_cast<float>(std::pow(10.0, std::clamp(e, -45, 38)));
        for (int k = 0; k < 4; ++k) {
            floats.push_back(f);
            f = std::nextafter(f, 0.0F);
        }
    }
    // 64 steps down from each anchor, in both types.
    for (double anchor : {1.0, 10000000.0, 9999999.5, 0.5}) {
        double d = anchor;
        float f = static_cast<float>(anchor);
        for (int k = 0; k < 64; ++k) {
            doubles.push_back(d);
            floats.push_back(f);
            d = std::nextafter(d, 0.0);
            f = std::nextafter(f, 0.0F);
        }
    }
    // The masks keep only the fraction bits, so the exponent field is zero: these are subnormals,
    // or zero when the fraction is zero.
    for (int k = 0; k < 2000; ++k) {
        doubles.push_back(std::bit_cast<double>(random() & 0x000FFFFFFFFFFFFFULL));
        floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random() & 0x007FFFFFU)));
    }
    // Magnitudes spread evenly on a log scale from 10^-20 to 10^40, with alternating signs. The
    // float copies are clamped to ±3e38 so the cast stays finite.
    std::uniform_real_distribution<double> decades(-20.0, 40.0);
    for (int k = 0; k < 300000; ++k) {
        const double d = std::pow(10.0, decades(random)) * (k % 2 == 0 ? 1.0 : -1.0);
        doubles.push_back(d);
        floats.push_back(static_cast<float>(std::clamp(d, -3.0e38, 3.0e38)));
    }
    for (double zero : {0.0, -0.0}) {
        doubles.push_back(zero);
        floats.push_back(static_cast<float>(zero));
    }
    return values;
}

TEST(RenderReal, AgreesWithSlowReferenceOnRandomValues) {
    const TestValues values = testValues();
    // ASSERT stops at the first mismatch; hexfloat prints the exact bits of the value.
    for (double d : values.doubles) ASSERT_EQ(render64(d), referenceRender(d, RealKind::Real64)) << std::hexfloat << d;
    for (float f : values.floats) ASSERT_EQ(render32(f), referenceRender(f, RealKind::Real32)) << std::hexfloat << f;
}

// The seventeen digits are those of the library's correctly rounded
// conversion, for every magnitude.
TEST(RenderReal, SeventeenDigitsAreCorrectlyRounded) {
    // to_chars in scientific form with precision 16 gives the correctly rounded seventeen
    // significant digits, e.g. '1.2500000000000000e+01'. Zero is skipped because it has no leading
    // nonzero digit.
    for (const double value : testValues().doubles) {
        const double magnitude = std::fabs(value);
        if (magnitude == 0.0) continue;
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16).ptr;
        const SeventeenDigits digits = seventeenDigits(magnitude);
        char mine[40];
        const std::string expected(text, end);
        const int written = std::snprintf(mine, sizeof mine, "%llu", static_cast<unsigned long long>(digits.digits));
        // Exactly seventeen printed digits means the leading digit is not zero, so the digits are
        // normalized.
        ASSERT_EQ(written, 17) << expected;
        const std::string exponent = expected.substr(expected.find('e') + 1);
        // One digit, the point and sixteen digits are the first 18 characters of the library text;
        // the exponent after 'e' must match as well.
        ASSERT_EQ(std::string(mine, 1) + "." + std::string(mine + 1, 16), expected.substr(0, 18)) << expected;
        ASSERT_EQ(digits.exponent, std::stoi(exponent)) << expected;
    }
}

// The pair record, built apart from the writer, is the record a write step of
// two Real64 items gives, for every pair of values.
TEST(RenderReal, PairRecordIsTheRecordOfTwoNumberItems) {
    // A sink that keeps only the last record it is given, which is the single record of the step
    // just ended.
    struct Records final : RecordSink {
        void takeRecord(std::string_view record) override { last = record; }
        std::string last;
    } records;
    // The reference side: a builder step of two Real64 numbers gives the expected record for each
    // pair.
    RecordBuilder step(records);
    std::vector<double> doubles = testValues().doubles;
    // Integers of sixteen digits whose last three groups of four digits run
    // through every group there is.
    for (std::int64_t group = 0; group < 10000; ++group) {
        const std::int64_t first = 1000 + group % 8000;
        // E.g. group 5: first is 1005, and the value is 1005000500050005, sixteen digits.
        doubles.push_back(static_cast<double>(((first * 10000 + group) * 10000 + group) * 10000 + group));
    }
    char pair[realPairRecordSize + 1];
    for (std::size_t k = 0; k < doubles.size(); ++k) {
        const double first = doubles[k];
        // Partners are found by stepping 7919 through the list modulo its size, so each value
        // meets a partner from elsewhere in the list.
        const double second = doubles[(k * 7919 + 13) % doubles.size()];
        step.begin();
        step.number(first, RealKind::Real64);
        step.number(second, RealKind::Real64);
        step.end();
        pair[realPairRecordSize] = '#';  // nothing is written past the record
        writeRealPairRecord(first, second, pair);
        // The pair record must be the builder's record followed by CR LF, and the '#' after it
        // must survive.
        ASSERT_EQ(std::string_view(pair, realPairRecordSize + 1), records.last + "\r\n#")
            << std::hexfloat << first << " " << second;
    }
}

// A group of pair records from the 512-bit lanes is the plain twin's group,
// for every pair of values, with and without the byte permutation of the
// records without an exponent; a lane the vectors leave goes the way a single
// record takes. Besides the test values, ties in the seventeenth digit (a
// quarter past an integer above 10^15, an eighth past one above 10^14) and
// values of either sign in every decade from 1 to 10^7, which are written
// without an exponent.
TEST(RenderReal, PairRecordLanesAreThePlainPairRecords) {
    // Where the 512-bit lanes may not be used there is nothing to compare.
    if (!avx512RecordLanes()) GTEST_SKIP() << "the run may not use 512-bit record lanes here";
    std::vector<double> doubles = testValues().doubles;
    std::mt19937_64 random(20261213);
    for (int k = 0; k < 20000; ++k) {
        // random() >> 11 keeps 53 bits; times 2^-53 that is a fraction in [0, 1), scaled into
        // [low, high) and floored to an integer.
        const auto integer = [&](double low, double high) {
            return std::floor(low + static_cast<double>(random() >> 11) * 0x1p-53 * (high - low));
        };
        doubles.push_back(integer(1e15, 2e15) + 0.25);
        doubles.push_back(-(integer(1e15, 2e15) + 0.75));
        doubles.push_back(integer(1e14, 1e15) + 0.125);
        const double decade = std::pow(10.0, static_cast<double>(k % 7));
        const double fixed = decade * (1.0 + 9.0 * static_cast<double>(random() >> 11) * 0x1p-53);
        doubles.push_back(k % 2 == 0 ? fixed : -fixed);
        doubles.push_back(fixed);
    }
    // Shuffled so each group mixes the different kinds of values.
    std::shuffle(doubles.begin(), doubles.end(), random);
    // One group call takes realPairRecordGroup first values and as many second values, from the
    // two halves of a slice twice that size.
    constexpr std::size_t numbers = 2 * realPairRecordGroup;
    constexpr std::size_t bytes = realPairRecordGroup * realPairRecordSize;
    char lanes[bytes + 1];
    char plain[bytes];
    // The lanes always run without byte shuffles, and with them too where the machine offers them.
    std::vector<bool> shuffles{false};
    if (avx512ByteShuffles()) shuffles.push_back(true);
    for (const bool byteShuffles : shuffles) {
        SCOPED_TRACE(byteShuffles ? "byte shuffles" : "no byte shuffles");
        // Only whole slices are used; values past the last full slice are left out.
        for (std::size_t first = 0; first + numbers <= doubles.size(); first += numbers) {
            const double* const firsts = &doubles[first];
            const double* const seconds = firsts + realPairRecordGroup;
            lanes[bytes] = '#';  // nothing is written past the records
            writeRealPairRecordsLanes(firsts, seconds, lanes, byteShuffles);
            writeRealPairRecordsPlain(firsts, seconds, plain);
            for (std::size_t r = 0; r < realPairRecordGroup; ++r) {
                const std::size_t at = r * realPairRecordSize;
                const std::string_view record(lanes + at, realPairRecordSize);
                ASSERT_EQ(record, std::string_view(plain + at, realPairRecordSize))
                    << std::hexfloat << firsts[r] << " " << seconds[r];
            }
            // The byte after the group must still be '#'.
            ASSERT_EQ(lanes[bytes], '#');
        }
    }
}

// ---- Records of the results file ---------------------------------------

// Writes the steps to a results file in a fresh directory and returns the file.
std::string resultsOf(const std::function<void(RecordWriter&)>& steps) {
    // A fresh directory per call, so each results file holds only these steps.
    TempDir dir;
    MemoryFile console;
    // The console is a memory file that must stay empty: results steps write only to the file.
    RecordWriter writer(console.fd());
    writer.openResults((dir.path() / "out.txt").string());
    steps(writer);
    // Closed before reading, since the records reach the file no later than the close.
    writer.closeResults();
    EXPECT_EQ(console.text(), "");
    return dir.read("out.txt");
}

// Every record starts with a blank; a Real32 takes 15 right-aligned columns and a Real64 takes 24.
// The 69-character second text leaves 80 - 70 = 10 columns, too few for 15, so its number opens
// the next record without the blank. The empty step gives the record ' '.
TEST(RecordWriter, BuildsTheRecordsOfTheResultsFile) {
    const std::string file = resultsOf([](RecordWriter& w) {
        w.beginWrite(Channel::Results);
        w.writeText("Averaged Overall Heat Transfer Coefficient =");
        w.writeReal32(5.0824223F);
        w.endWrite();
        w.beginWrite(Channel::Results);
        w.writeText("Standard Deviation of elemental Overall Heat Transfer Coefficients =");
        w.writeReal32(5.0824F);
        w.endWrite();
        w.beginWrite(Channel::Results);
        w.writeText("Internal Mass Flow Rate =");
        w.writeReal64(9.9799997769296169281005859375);
        w.endWrite();
        w.beginWrite(Channel::Results);
        w.endWrite();
        w.beginWrite(Channel::Results);
        w.writeText("     Location");
        w.writeText("           Temperature");
        w.endWrite();
        w.beginWrite(Channel::Results);
        w.writeReal64(0.0);
        w.writeReal64(60.0);
        w.endWrite();
    });
    EXPECT_EQ(file,
              " Averaged Overall Heat Transfer Coefficient =       5.082422\r\n"
              " Standard Deviation of elemental Overall Heat Transfer Coefficients =\r\n"
              "       5.082400\r\n"
              " Internal Mass Flow Rate =       9.979999776929617\r\n"
              " \r\n"
              "      Location           Temperature\r\n"
              "   0.000000000000000E+000       60.000000000000000\r\n");
}

struct LineCase {
    const char* what;
    std::function<void(RecordWriter&)> items;
    std::string file;
};

TEST(RecordWriter, FollowsTheLineRules) {
    // Records hold 80 columns, the first a blank: 79 'x' fill a record, and 92 characters split
    // into 79 and 13.
    const std::string text79(79, 'x');
    const std::string text92 = std::string(79, 'a') + std::string(13, 'b');
    const std::string text60(60, 't');
    const LineCase cases[] = {
        {"a number alone in its field",
         [](RecordWriter& w) { w.writeReal32(12.5F); },
         "       12.500000\r\n"},
        {"a number after a number gets one more column even when the first fills its field",
         [](RecordWriter& w) {
             w.writeReal32(-1234567.0F);
             w.writeReal32(-1234567.0F);
             w.writeReal64(1.0);
         },
         " -1234567.000000 -1234567.000000        1.000000000000000\r\n"},
        {"a number after a text touches it",
         [](RecordWriter& w) {
             w.writeText("=");
             w.writeReal32(-1234567.0F);
         },
         " =-1234567.000000\r\n"},
        {"texts join without blanks",
         [](RecordWriter& w) {
             w.writeText("ab");
             w.writeText("cd");
         },
         " abcd\r\n"},
        {"a text of exactly the columns left ends the record; the step end leaves a blank record",
         [&](RecordWriter& w) { w.writeText(text79); },
         " " + text79 + "\r\n \r\n"},
        {"a 92-character text is split after 79 characters",
         [&](RecordWriter& w) { w.writeText(text92); },
         " " + std::string(79, 'a') + "\r\n bbbbbbbbbbbbb\r\n"},
        {"a number that does not fit goes into the next record without a leading blank",
         [&](RecordWriter& w) {
             w.writeText(text60);
             // 1 + 60 = 61 columns leave 19, fewer than a Real64's 24, so 2.5 starts the next
             // record; 3.5 follows it with one more column, 25.
             w.writeReal64(2.5);
             w.writeReal64(3.5);
         },
         " " + text60 + "\r\n       2.500000000000000        3.500000000000000\r\n"},
        {"a number that exactly fills the columns left also moves on",
         [](RecordWriter& w) {
             // 1 + 64 = 65 columns leave 15, exactly a Real32 field, and the number moves on; 63
             // characters leave 16, and it stays.
             w.writeText(std::string(64, 'u'));
             w.writeReal32(1.5F);
         },
         " " + std::string(64, 'u') + "\r\n       1.500000\r\n"},
        {"a number with one column to spare stays",
         [](RecordWriter& w) {
             w.writeText(std::string(63, 'v'));
             w.writeReal32(1.5F);
         },
         " " + std::string(63, 'v') + "       1.500000\r\n"},
    };
    for (const auto& c : cases) {
        const std::string file = resultsOf([&](RecordWriter& w) {
            w.beginWrite(Channel::Results);
            c.items(w);
            w.endWrite();
        });
        EXPECT_EQ(file, c.file) << c.what;
    }
}

TEST(RecordWriter, ResultsFileHoldsOnlyTheNewRecordsAndIsShortenedAtTheFirstStep) {
    TempDir dir;
    const std::string longer(5000, 'o');
    dir.write("out.txt", longer);
    RecordWriter writer;
    // The name is padded with blanks, which must be trimmed for out.txt to be the file written.
    writer.openResults("  " + (dir.path() / "out.txt").string() + " ");
    EXPECT_EQ(dir.read("out.txt"), longer) << "opening changes nothing";
    // Enough records to pass through the store more than once.
    for (int i = 0; i < 100; ++i) {
        writer.beginWrite(Channel::Results);
        writer.writeReal64(i);
        writer.endWrite();
    }
    writer.closeResults();
    const std::string file = dir.read("out.txt");
    // 100 records of 27 bytes (the blank, a 24-column Real64 field and CR LF), with none of the
    // old 5000 'o' bytes left: the first step shortened the file.
    EXPECT_EQ(file.size(), 100U * 27U);
    EXPECT_EQ(file.substr(0, 27), "   0.000000000000000E+000\r\n");
    EXPECT_EQ(file.substr(99 * 27), "       99.000000000000000\r\n");
}

TEST(RecordWriter, ResultsOpenAndWriteFailuresGiveTheirReports) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "taken");
    RecordWriter writer;
    // Each action must end the run with exit status 1. Its report is returned, or 'no report' when
    // the action returns normally.
    const auto reportOf = [&](const std::function<void()>& action) {
        try {
            action();
        } catch (const RunEnd& end) {
            EXPECT_EQ(end.exitStatus, 1);
            return end.report;
        }
        return std::string("no report");
    };
    const std::string taken = (dir.path() / "taken").string();
    // A directory given as the results file is refused as access not allowed.
    EXPECT_EQ(reportOf([&] { writer.openResults(taken); }),
              "\r\nrun-time error F6414: OPEN(" + taken + ")\r\n- access not allowed\r\n");
    const std::string missing = (dir.path() / "no" / "out.txt").string();
    EXPECT_EQ(reportOf([&] { writer.openResults(missing); }),
              "\r\nrun-time error F6416: OPEN(" + missing + ")\r\n- file not found\r\n");
    if (std::filesystem::exists("/dev/full")) {  // a device that is always full
        // The failure shows at the close only for results under 1024 bytes;
        // past them it shows in a write step, even where the bytes are still
        // held when the file is closed, or the run ends before the close.
        const struct {
            // 1 record is 27 bytes and fails only at CLOSE. 50 records are 1350 bytes, past 1024,
            // so a WRITE step fails. 100000 records are never closed and also fail in a WRITE.
            int records;
            bool closed;
            const char* statement;
        } cases[] = {{1, true, "CLOSE"}, {50, true, "WRITE"}, {100000, false, "WRITE"}};
        for (const auto& c : cases) {
            RecordWriter full;
            // Each case opens the device anew with its own writer.
            full.openResults("/dev/full");
            EXPECT_EQ(reportOf([&] {
                          for (int i = 0; i < c.records; ++i) {
                              full.beginWrite(Channel::Results);
                              full.writeReal64(i);
                              full.endWrite();
                          }
                          if (c.closed) full.closeResults();
                      }),
                      "\r\nrun-time error F6422: " + std::string(c.statement) +
                          "(/dev/full)\r\n- no space left on device\r\n")
                << c.records << " records";
        }
    }
}

// ---- Console -----------------------------------------------------------

TEST(RecordWriter, ConsoleShowsRecordsWithoutTheirFirstCharacterAndOwesTheLineEnd) {
    // Console records lose their first character, the blank, and their CR LF is held back until
    // later output.
    MemoryFile console;
    RecordWriter writer(console.fd());
    writer.beginWrite(Channel::Console);
    writer.writeText("Error in inner flow parameters");
    writer.endWrite();
    EXPECT_EQ(console.text(), "Error in inner flow parameters");
    writer.beginWrite(Channel::Console);
    writer.endWrite();
    // After the empty step only the first record's line is ended; the empty step's own line end
    // shows in the final text below.
    EXPECT_EQ(console.text(), "Error in inner flow parameters\r\n") << "an empty step shows an empty line";
    // stopRun ends the run by throwing; the stop text appears in the console only once
    // endOfProcess has run.
    EXPECT_THROW(writer.stopRun(), RunEnd);
    writer.endOfProcess();
    EXPECT_EQ(console.text(), "Error in inner flow parameters\r\n\r\nStop - Program terminated.\r\n\r\n");
}

// With no console record before the stop, no line end is owed and the stop line comes first.
TEST(RecordWriter, StopWithoutAConsoleRecordOwesNothing) {
    MemoryFile console;
    RecordWriter writer(console.fd());
    try {
        writer.stopRun();
        FAIL() << "stopRun returned";
    } catch (const RunEnd& end) {
        // A stop carries no report and uses rejectedInputStatus, not the status 1 of run-time
        // errors.
        EXPECT_EQ(end.exitStatus, rejectedInputStatus);
        EXPECT_EQ(end.report, "");
    }
    writer.endOfProcess();
    EXPECT_EQ(console.text(), "Stop - Program terminated.\r\n");
}

}  // namespace
}  // namespace pelnar
