/*
 * Checks RecordReader's reading of list-directed input files. Each case writes its bytes to a
 * temporary file, opens it and runs steps of beginStep, typed item reads and endStep, comparing
 * every item with its expected value or with the value it held before the read. Input that must
 * fail has to end the run with a RunEnd whose exit status is 1 and whose report equals the one
 * fileReport builds from the case's number, message, statement and path. Further tests cover
 * reopening, block boundaries, creation of a missing file, and open and read failures from paths,
 * descriptor limits and file modes.
 */
#include "io/record_reader.h"

#include <fenv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/reports.h"
#include "runtime/run_end.h"
#include "support/process.h"

namespace pelnar {
namespace {

using testing::TempDir;

// The three traps of the run, armed while the reader works, so that a
// conversion raising a flag inside would end the test by a signal.
class TrapsArmed {
public:
    // Pending flags are cleared before the traps are enabled, so only what is raised while this
    // object lives can trap. feenableexcept is the glibc call that unmasks them.
    TrapsArmed() {
        std::feclearexcept(FE_ALL_EXCEPT);
        ::feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    }
    // Turns trapping off and then clears the flags, so code after the scope, including the next
    // case of a loop, starts with traps disarmed and no flag set.
    ~TrapsArmed() {
        ::fedisableexcept(FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    // Not copyable: a copy's destructor would disarm the traps while the original still expects
    // them to be on.
    TrapsArmed(const TrapsArmed&) = delete;
    TrapsArmed& operator=(const TrapsArmed&) = delete;
};

// The four item types; each selects one of readInt32, readReal32, readReal64 and readText10, both
// in readAndCheck and in the failure loop.
enum class Kind { Int32, Real32, Real64, Text10 };

// What one item call should leave in its item: a value, or the item as it was.
struct Kept {};
using Expected = std::variant<Kept, std::int32_t, float, double, std::string>;

// One item of a step. expected holds Kept or the alternative of its kind's type, e.g. int32_t for
// Int32. readAndCheck reads it with std::get, so a mismatched pair in a table throws
// std::bad_variant_access instead of checking anything.
struct Item {
    Kind kind;
    Expected expected;
};

// Table builders: each fixes the kind to match the value's type. keep names only the kind, and
// that read must then leave the item's old value in place.
Item i32(std::int32_t v) { return {Kind::Int32, v}; }
Item r32(float v) { return {Kind::Real32, v}; }
Item r64(double v) { return {Kind::Real64, v}; }
Item text(std::string v) { return {Kind::Text10, std::move(v)}; }
Item keep(Kind kind) { return {kind, Kept{}}; }

// The values each item holds before its read. No case expects any of them, so a kept item cannot
// pass by matching a read value, and an overwritten item cannot look kept.
constexpr std::int32_t int32Before = 12345;
constexpr float real32Before = -7.5F;
constexpr double real64Before = -777.25;
// No text case expects a '#', so even a text overwritten in only some of its ten places shows up.
constexpr Text10 text10Before{'#', '#', '#', '#', '#', '#', '#', '#', '#', '#'};

using Step = std::vector<Item>;

// Runs one read step and checks every item against its expectation.
void readAndCheck(RecordReader& reader, const Step& step, const std::string& where) {
    // Every call brackets its items with beginStep and endStep. The tables expect each new step to
    // start on a fresh line, past whatever values the previous step left on its last line.
    reader.beginStep();
    for (std::size_t n = 0; n < step.size(); ++n) {
        const Item& item = step[n];
        // E.g. 'repeat, step 1, item 3', so a failure points at a single value.
        const std::string at = where + ", item " + std::to_string(n + 1);
        // A kept item is compared with the value it held before the read, which checks that nulls,
        // slashes and dropped repeats write nothing.
        const bool kept = std::holds_alternative<Kept>(item.expected);
        switch (item.kind) {
        case Kind::Int32: {
            std::int32_t value = int32Before;
            reader.readInt32(value);
            EXPECT_EQ(value, kept ? int32Before : std::get<std::int32_t>(item.expected)) << at;
            break;
        }
        case Kind::Real32: {
            float value = real32Before;
            reader.readReal32(value);
            const float want = kept ? real32Before : std::get<float>(item.expected);
            // Compared by bits, not with ==, so the sign of zero counts: '-1e-50' read as Real32
            // must give -0.0F, which == would accept as 0.0F.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(want))
                << at << ": " << value << " instead of " << want;
            break;
        }
        case Kind::Real64: {
            double value = real64Before;
            reader.readReal64(value);
            const double want = kept ? real64Before : std::get<double>(item.expected);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(want))
                << at << ": " << value << " instead of " << want;
            break;
        }
        case Kind::Text10: {
            Text10 value = text10Before;
            reader.readText10(value);
            // All ten characters are compared, so padding counts: 'Steel' must arrive with five
            // trailing blanks, and a kept text must still be ten '#'.
            const std::string got(value.begin(), value.end());
            const std::string want = kept ? std::string(text10Before.begin(), text10Before.end())
                                          : std::get<std::string>(item.expected);
            EXPECT_EQ(got, want) << at;
            break;
        }
        }
    }
    // Each call closes its own step, so the steps of a case run one after another on the same
    // reader and share its position in the file.
    reader.endStep();
}

// steps run in order on one reader. Each inner vector holds one step's items, so its size fixes
// how many values that step takes.
struct ReadCase {
    const char* name;
    std::string input;
    std::vector<Step> steps;
};

// Pads to the ten places of a Text10, e.g. 'a b' plus seven blanks. s must hold at most ten
// characters, because 10 - s.size() is unsigned.
std::string padded(const std::string& s) { return s + std::string(10 - s.size(), ' '); }

std::vector<ReadCase> readCases() {
    // Short names for keep(...). A kept item's kind still picks its read method, so 'two commas
    // after a blank' reads a Real32 for its null. In 'slash', '0 / 9 9' gives 0; the slash then
    // leaves the three remaining items as they were, 9 9 is never seen, and the second step starts
    // on '5 6'.
    const Kind I = Kind::Int32;
    const Kind R = Kind::Real64;
    const Kind F = Kind::Real32;
    const Kind T = Kind::Text10;
    return {
        {"blank separator", "1 0.1\n", {{i32(1), r64(0.1)}}},
        // The words after the last value are never looked at, not even a
        // quote left open.
        {"words after the values", "1 0.1 inner 'diameter\n2 0.2\n", {{i32(1), r64(0.1)}, {i32(2), r64(0.2)}}},
        {"comma", "1,0.1\n", {{i32(1), r64(0.1)}}},
        {"comma joins a blank", "1 , 0.1\n", {{i32(1), r64(0.1)}}},
        {"tabs", "1\t0.1\n1\t,\t0.1\n", {{i32(1), r64(0.1)}, {i32(1), r64(0.1)}}},
        {"CR LF lines", "1 0.1\r\n2 0.2\r\n", {{i32(1), r64(0.1)}, {i32(2), r64(0.2)}}},
        {"a lone CR ends the values of its line", "1\r9 9\n2\n", {{i32(1), i32(2)}}},
        {"last line without LF", "1 0.1", {{i32(1), r64(0.1)}}},
        // The line-end flag: the step that ended on its value's line end
        // leaves the next line to the next step.
        {"a step goes on in the next line", "7\n2.5\n3 4.5\n", {{i32(7), r64(2.5)}, {i32(3), r64(4.5)}}},
        {"the rest of the line after the last value", "7 2.5 \n3 x\n", {{i32(7), r64(2.5)}, {i32(3)}}},
        {"blank lines before and between values", "\n   \n\t \r\n1\n \t\n\n0.1\n2\n",
         {{i32(1), r64(0.1)}, {i32(2)}}},
        {"a comma at the end of a line is no null", "1,\n2\n", {{i32(1), i32(2)}}},
        {"null first value", ",5\n", {{keep(I), r64(5.0)}}},
        {"null first value after blanks", "  ,5\n", {{keep(I), r64(5.0)}}},
        {"null middle value", "1,,2\n", {{i32(1), keep(R), i32(2)}}},
        {"two commas after a blank", "1 ,, 2\n", {{i32(1), keep(F), i32(2)}}},
        {"slash", "0 / 9 9\n5 6\n", {{i32(0), keep(I), keep(R), keep(T)}, {i32(5), i32(6)}}},
        {"value before a slash", "5/ 9\n", {{i32(5), keep(I)}}},
        {"repeat", "3*1.5\n", {{r64(1.5), r64(1.5), r64(1.5)}}},
        {"repeated null", "2* 7\n", {{keep(I), keep(I), i32(7)}}},
        {"single repeated null", "1* 5\n", {{keep(I), i32(5)}}},
        {"repeated null before a comma", "2*,5\n", {{keep(I), keep(R), i32(5)}}},
        {"repeat dropped at the end of a step", "2*4\n9\n", {{i32(4)}, {i32(9)}}},
        {"repeat before a slash", "3*1.5/\n", {{r64(1.5), keep(R), keep(R)}}},
        {"repeated quoted text", "2*'a b'\n", {{text(padded("a b")), text(padded("a b"))}}},
        {"repeat count in a base", "#2*6\n", {{i32(6), i32(6)}}},
        {"plain text", "Steel\n", {{text(padded("Steel"))}}},
        {"quoted text", "'Mild steel'\n", {{text("Mild steel")}}},
        {"doubled quote", "'It''s'\n", {{text(padded("It's"))}}},
        {"double-quoted text", "\"It's\" \"a\"\"b\"\n", {{text(padded("It's")), text(padded("a\"b"))}}},
        {"long text cut", "StainlessSteel\n", {{text("StainlessS")}}},
        {"long quoted text cut", "'Stainless steel' 4\n", {{text("Stainless "), i32(4)}}},
        {"empty quoted text is null", "'' 3\n", {{keep(T), i32(3)}}},
        {"quoted text over a line end", "'ab\nXcd' 4\n", {{text(padded("abcd")), i32(4)}}},
        {"character after the closing quote", "'ab'x5\n'cd'/6\n", {{text(padded("ab")), i32(5)}, {text(padded("cd")), keep(I)}}},
        {"line end after the closing quote", "'ab'\n5\n", {{text(padded("ab")), i32(5)}}},
        {"a CR after the closing quote is its separator", "'ab'\rxyz 5\n7\n", {{text(padded("ab")), text(padded("xyz"))}}},
        {"CR LF after the closing quote, a comma joining it", "'ab'\r\n,5\n", {{text(padded("ab")), i32(5)}}},
        {"parenthesised text", "(a b,c) 5\n", {{text(padded("ab,c")), i32(5)}}},
        {"parenthesised text over a line end", "(ab\ncd)\n7\n", {{text(padded("abcd"))}, {i32(7)}}},
        {"unquoted text keeps quotes inside", "a'b\n", {{text(padded("a'b"))}}},
        {"integer forms", "16#1F #FF - + -0 +17 2147483647 -2147483648\n",
         {{i32(31), i32(255), i32(0), i32(0), i32(0), i32(17), i32(INT32_MAX), i32(INT32_MIN)}}},
        {"based integers", "-16#FF 16#FFFFFFFF 2#101 36#zZ 16#80000000 -16#80000000 8#\n",
         {{i32(-255), i32(-1), i32(5), i32(1295), i32(INT32_MIN), i32(INT32_MIN), i32(0)}}},
        {"real forms", "5 5. .5 -0.25 +4.5E-5 1.5d3\n",
         {{r64(5.0), r64(5.0), r64(0.5), r64(-0.25), r64(4.5e-5), r64(1500.0)}}},
        {"exponents", "1.5D3 1.5d3 1.5E+3 1.5+3 15000-1 1.5e03\n",
         {{r64(1500.0), r64(1500.0), r64(1500.0), r64(1500.0), r64(1500.0), r64(1500.0)}}},
        {"a blank before the exponent", "1.5 E3\n", {{r64(1.5), text(padded("E3"))}}},
        {"real32 rounding", "0.01 3.4028234663852886e38 -1e-50 1.4e-45\n",
         {{r32(0.01F), r32(FLT_MAX), r32(-0.0F), r32(std::numeric_limits<float>::denorm_min())}}},
        {"real64 range ends", "1.7976931348623157e308 4.9e-324 1e-400 -1e-400 -0\n",
         {{r64(DBL_MAX), r64(std::numeric_limits<double>::denorm_min()), r64(0.0), r64(-0.0), r64(-0.0)}}},
        // 2^53 + 1 is halfway between two doubles: it rounds to even, but any
        // digit further on, the 44th here, tips it upward.
        {"rounding over all digits", "9007199254740993 9007199254740993.0000000000000000000000000001\n",
         {{r64(9007199254740992.0), r64(9007199254740994.0)}}},
        {"longest value text", "0." + std::string(257, '0') + "1\n", {{r64(1e-258)}}},
        {"overlong text keeps its first characters", std::string(300, 'x') + " 5\n",
         {{text(std::string(10, 'x')), i32(5)}}},
        {"real items given integer texts", "2 3\n", {{r32(2.0F), r64(3.0)}}},
    };
}

// Each test owns a TempDir. input rewrites one file, input.txt, so in the case loops every case
// overwrites the previous case's bytes before opening them.
class RecordReaderFiles : public ::testing::Test {
protected:
    // Returns the full path, which is also the name the expected reports carry.
    std::string input(const std::string& bytes) {
        dir_.write("input.txt", bytes);
        return (dir_.path() / "input.txt").string();
    }
    // A path inside the test's directory; nothing is created.
    std::string pathOf(const std::string& name) const { return (dir_.path() / name).string(); }
    TempDir dir_;
};

// Every case gets a new reader on freshly written bytes, so no position, pending repeat or
// line-end state carries from one case to the next.
TEST_F(RecordReaderFiles, ReadsEveryValueForm) {
    for (const ReadCase& c : readCases()) {
        const std::string path = input(c.input);
        RecordReader reader;
        // Declared after the reader, so the traps are disarmed before the reader is destroyed and
        // cover only openInput and the steps.
        TrapsArmed traps;
        try {
            reader.openInput(path);
            for (std::size_t s = 0; s < c.steps.size(); ++s) {
                readAndCheck(reader, c.steps[s], std::string(c.name) + ", step " + std::to_string(s + 1));
            }
        } catch (const RunEnd& end) {
            // A RunEnd here means the reader refused input it should accept. The report is shown
            // and the loop goes on with the next case.
            ADD_FAILURE() << c.name << ": " << end.report;
        }
    }
}

// number and message are the report's code and text; together with Statement::Read and the path
// they make up the whole expected report.
struct FailCase {
    const char* name;
    std::string input;
    std::vector<Kind> items;
    const char* number;
    const char* message;
};

// Each case runs its items in one step, so the report may come from an item or from endStep. E.g.
// 'too few values' reads 1 and then meets the end of the file on the second item; 'repeat count
// zero' fails before either Real64 takes a value.
std::vector<FailCase> failCases() {
    const Kind I = Kind::Int32;
    const Kind R = Kind::Real64;
    const Kind F = Kind::Real32;
    const Kind T = Kind::Text10;
    const char* eof = "end of file encountered";
    const char* badInteger = "invalid INTEGER";
    const char* intOverflow = "INTEGER overflow on input";
    const char* badReal = "invalid REAL";
    const char* indefinite = "REAL indefinite ( uninitialized or previous error )";
    const char* badNumber = "invalid number in input";
    return {
        {"empty file", "", {I}, "F6501", eof},
        {"blank lines only", "\n  \n\t", {I}, "F6501", eof},
        {"too few values", "1\n", {I, I}, "F6501", eof},
        {"inside a quoted text", "'abc\n", {T}, "F6501", eof},
        {"inside a parenthesised value", "(abc\n", {T}, "F6501", eof},
        // A repeated null ended by the line end leaves the line-end flag
        // clear, so the step's end passes over one more line.
        {"passing over the rest of a line", "2*\n", {I}, "F6501", eof},
        {"integer with a point", "1.0\n", {I}, "F6101", badInteger},
        {"integer with a letter", "12a\n", {I}, "F6101", badInteger},
        {"integer with an exponent", "1e3\n", {I}, "F6101", badInteger},
        {"sign inside", "1-2\n", {I}, "F6101", badInteger},
        {"digit beyond the base", "2#102\n", {I}, "F6101", badInteger},
        {"letter beyond the base", "16#G\n", {I}, "F6101", badInteger},
        {"sign after the base", "16#-1\n", {I}, "F6101", badInteger},
        {"above the largest", "2147483648\n", {I}, "F6100", intOverflow},
        {"below the smallest", "-2147483649\n", {I}, "F6100", intOverflow},
        {"many digits", "99999999999999999999999\n", {I}, "F6100", intOverflow},
        {"beyond 32 bits in a base", "16#100000000\n", {I}, "F6100", intOverflow},
        {"decimal base keeps the decimal range", "10#2147483648\n", {I}, "F6100", intOverflow},
        {"base 1", "1#0\n", {I}, "F6303", "illegal radix specifier"},
        {"base 37", "37#1\n", {I}, "F6303", "illegal radix specifier"},
        {"huge base", "99999999999999999999#1\n", {I}, "F6303", "illegal radix specifier"},
        {"two radix marks", "16#1#2\n", {I}, "F6302", "multiple radix specifiers"},
        {"quoted integer", "'5'\n", {I}, "F6504", badNumber},
        {"quoted real32", "\"5\"\n", {F}, "F6504", badNumber},
        {"parenthesised real64", "(5)\n", {R}, "F6504", badNumber},
        {"repeat count zero", "0*1.5\n", {R, R}, "F6502", "positive integer expected in repeat field"},
        {"negative repeat count", "-2*1\n", {I}, "F6502", "positive integer expected in repeat field"},
        {"empty repeat count", "*5\n", {I}, "F6502", "positive integer expected in repeat field"},
        {"two repeat counts", "2*3*4\n", {I}, "F6503", "multiple repeat field"},
        {"repeat count not an integer", "2.0*1\n", {I}, "F6101", badInteger},
        {"repeat count out of range", "2147483648*1\n", {I}, "F6100", intOverflow},
        {"letter in a real", "1.5Q3\n", {R}, "F6103", badReal},
        {"exponent letter without digits", "1e\n", {R}, "F6103", badReal},
        {"point alone", ".\n", {R}, "F6103", badReal},
        {"sign alone", "+\n", {F}, "F6103", badReal},
        {"two points", "1.2.3\n", {R}, "F6103", badReal},
        {"point in the exponent", "1e5.0\n", {R}, "F6103", badReal},
        {"two exponent signs", "1e+-3\n", {R}, "F6103", badReal},
        {"two signs", "--1\n", {R}, "F6103", badReal},
        {"exponent without digits before", "E5\n", {R}, "F6103", badReal},
        {"sign exponent without digits", "1.5+\n", {R}, "F6103", badReal},
        {"based real", "16#1F\n", {R}, "F6103", badReal},
        {"real64 overflow", "1E400\n", {R}, "F6102", indefinite},
        {"real32 given a value beyond double", "-1E400\n", {F}, "F6102", indefinite},
        {"just beyond double", "1.7976931348623159e308\n", {R}, "F6102", indefinite},
        {"many digits beyond double", std::string(250, '9') + "e70\n", {R}, "F6102", indefinite},
        {"real32 overflow", "1E39\n", {F}, "F6104", "REAL math overflow"},
        {"negative real32 overflow", "-3.4028236e38\n", {F}, "F6104", "REAL math overflow"},
        // The value text holds 260 characters; a number longer than that is
        // refused, never read as a different number.
        {"overlong integer", std::string(261, '1') + "\n", {I}, "F6101", badInteger},
        {"overlong real", "0." + std::string(258, '0') + "1\n", {R}, "F6103", badReal},
        {"overlong repeat count", std::string(261, '0') + "2*1\n", {I}, "F6101", badInteger},
    };
}

// Items share one variable per kind, since only the report is checked, never the values read.
TEST_F(RecordReaderFiles, ReportsEveryReadFault) {
    for (const FailCase& c : failCases()) {
        const std::string path = input(c.input);
        RecordReader reader;
        TrapsArmed traps;
        try {
            reader.openInput(path);
            reader.beginStep();
            std::int32_t i = 0;
            float f = 0.0F;
            double d = 0.0;
            Text10 t = blankText10;
            for (const Kind kind : c.items) {
                switch (kind) {
                case Kind::Int32: reader.readInt32(i); break;
                case Kind::Real32: reader.readReal32(f); break;
                case Kind::Real64: reader.readReal64(d); break;
                case Kind::Text10: reader.readText10(t); break;
                }
            }
            // Reaching the step end without a throw means the input was accepted, and that is the
            // failure.
            reader.endStep();
            ADD_FAILURE() << c.name << ": no report";
        } catch (const RunEnd& end) {
            // Both exit status 1 and the exact report bytes, path included, are checked.
            EXPECT_EQ(end.exitStatus, 1) << c.name;
            EXPECT_EQ(end.report, fileReport({c.number, c.message}, Statement::Read, path)) << c.name;
        }
    }
}

// Spells out the end-of-file report byte by byte: CR LF, the code, the statement with the path in
// parentheses, CR LF, then '- ', the message and CR LF. The other tests compare against
// fileReport, so this pins both to the same literal form.
TEST_F(RecordReaderFiles, EndOfFileReportBytes) {
    const std::string path = input("");
    RecordReader reader;
    reader.openInput(path);
    reader.beginStep();
    std::int32_t tag = 0;
    try {
        reader.readInt32(tag);
        FAIL() << "no report";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.report, "\r\nrun-time error F6501: READ(" + path + ")\r\n- end of file encountered\r\n");
    }
}

// Opening a name that does not exist creates an empty file under the name with its surrounding
// blanks removed. The first read then meets the end of the file, and its report names the trimmed
// path.
TEST_F(RecordReaderFiles, MissingFileIsCreatedEmptyUnderTheTrimmedName) {
    const std::string path = pathOf("new.txt");
    RecordReader reader;
    reader.openInput("  " + path + "  ");
    EXPECT_TRUE(dir_.exists("new.txt"));
    EXPECT_EQ(dir_.read("new.txt"), "");
    std::int32_t tag = 0;
    reader.beginStep();
    try {
        reader.readInt32(tag);
        FAIL() << "no report";
    } catch (const RunEnd& end) {
        EXPECT_EQ(end.report, fileReport({"F6501", "end of file encountered"}, Statement::Read, path));
    }
}

// The first line holds 1 and a repeat of three 2.5s, of which the first step takes one.
TEST_F(RecordReaderFiles, CloseAndOpenAgainStartsAtTheFirstLine) {
    const std::string path = input("1 3*2.5\n2 4.5\n");
    RecordReader reader;
    reader.openInput(path);
    std::int32_t tag = 0;
    double value = 0.0;
    reader.beginStep();
    reader.readInt32(tag);
    reader.readReal64(value);
    reader.endStep();
    // The two unused repeats of 2.5 end with the step, so this step starts on the second line.
    readAndCheck(reader, {i32(2), r64(4.5)}, "before closing");

    reader.closeInput();
    // Reopening starts again at the first byte with no repeat pending, so the three 2.5s are read
    // anew. Two are taken here, and the step end drops the third.
    reader.openInput(path);
    readAndCheck(reader, {i32(1), r64(2.5), r64(2.5)}, "after opening again");
    readAndCheck(reader, {i32(2)}, "second line again");
}

TEST_F(RecordReaderFiles, BlockBoundariesDoNotShowInTheValues) {
    // Files of one and two whole blocks whose last line has no LF, and a
    // value that straddles the first block's end.
    for (const std::size_t length : {1024U, 2048U}) {
        const std::string last = "2 12345.5";
        const std::string filler(length - last.size() - 1, 'x');
        // For a length L the file is '1 ', L - 12 x's, an LF and the nine characters of last. For
        // 1024 that is 2 + 1012 + 1 + 9 = 1024 bytes, so the last value ends on the block's last
        // byte with no LF after it.
        const std::string path = input("1 " + filler.substr(2) + "\n" + last);
        RecordReader reader;
        reader.openInput(path);
        // The x's follow the only value this step reads, so they are never looked at.
        readAndCheck(reader, {i32(1)}, "first line of " + std::to_string(length));
        readAndCheck(reader, {i32(2), r64(12345.5)}, "last line of " + std::to_string(length));
    }
    // 1020 blanks put '123456789' at bytes 1020 to 1028, across the end of the first 1024-byte
    // block.
    const std::string path = input(std::string(1020, ' ') + "123456789 7\n");
    RecordReader reader;
    reader.openInput(path);
    readAndCheck(reader, {i32(123456789), i32(7)}, "straddling value");
}

struct OpenCase {
    const char* name;
    std::string fileName;
    const char* number;
    const char* message;
};

// Each case must end the run inside openInput with an OPEN report naming the file.
TEST_F(RecordReaderFiles, OpenFailures) {
    // A real directory for the 'a directory' case, which must be refused as access not allowed
    // rather than file not found.
    ASSERT_EQ(::mkdir(pathOf("folder").c_str(), 0755), 0);
    const std::vector<OpenCase> cases = {
        {"missing directory", pathOf("absent/input.txt"), "F6416", "file not found"},
        {"a file used as a directory", input("1\n") + "/input.txt", "F6416", "file not found"},
        {"a directory", pathOf("folder"), "F6414", "access not allowed"},
        {"name too long", std::string(5000, 'n'), "F6412", "SHARE not installed"},
        {"blanks only", "   ", "F6412", "SHARE not installed"},
        {"NUL inside", std::string("in\0put", 6), "F6412", "SHARE not installed"},
    };
    for (const OpenCase& c : cases) {
        RecordReader reader;
        try {
            reader.openInput(c.fileName);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const RunEnd& end) {
            // The blanks-only name is expected to appear empty in the report, matching the
            // trimming seen when a missing file is created; every other case reports its name as
            // given.
            const std::string name = c.fileName == "   " ? std::string() : c.fileName;
            EXPECT_EQ(end.report, fileReport({c.number, c.message}, Statement::Open, name)) << c.name;
        }
    }
}

// Lowers the soft limit so only a few descriptors stay free, then takes those, so the reader's
// open finds none. The limit and the descriptors are put back before the report is checked.
TEST_F(RecordReaderFiles, NoDescriptorLeftForTheFile) {
    // Lower the descriptor limit for a moment and use up what it leaves.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // dup returns the lowest free descriptor, so a limit of spare + 8 leaves at most eight free
    // slots, from spare upward.
    const int spare = ::dup(0);
    ASSERT_GE(spare, 0);
    limit.rlim_cur = static_cast<rlim_t>(spare) + 8;
    ::close(spare);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> used;
    // Takes descriptors until dup fails, leaving none free below the lowered limit.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) used.push_back(fd);

    const std::string path = pathOf("input.txt");
    std::string report;
    try {
        RecordReader reader;
        reader.openInput(path);
    } catch (const RunEnd& end) {
        report = end.report;
    }
    // Restored before the expectation, so a failed check cannot leave later tests short of
    // descriptors.
    for (const int fd : used) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(report, fileReport({"F6417", "too many open files"}, Statement::Open, path));
}

TEST_F(RecordReaderFiles, WriteOnlyFileCannotBeRead) {
    const std::string path = input("1\n");
    // Root is not bound by the mode: the reader then runs as the unprivileged
    // user, who owns the file and may enter its directory.
    if (::geteuid() == 0) {
        // Under root, the file is handed to the unprivileged user, who must own it for mode 0200
        // to be what refuses the read.
        ASSERT_EQ(::chown(path.c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    }
    // 0200: the owner may write the file but not read it.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    // Lets the unprivileged user enter the temporary directory to reach the file.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // The reads run as the unprivileged user; no value comes back when privileges cannot be
    // dropped.
    const std::optional<std::string> report = testing::runUnprivileged([&] {
        try {
            RecordReader reader;
            reader.openInput(path);
            reader.beginStep();
            std::int32_t tag = 0;
            reader.readInt32(tag);
            return std::string("no report");
        } catch (const RunEnd& end) {
            return end.report;
        }
    });
    if (!report) GTEST_SKIP() << "running as root and cannot drop privileges";
    // The report names READ, not OPEN: the write-only file is expected to pass openInput and be
    // refused at the first read.
    EXPECT_EQ(*report, fileReport({"F6500", "file not open for reading or file locked"}, Statement::Read, path));
}

}  // namespace
}  // namespace pelnar
