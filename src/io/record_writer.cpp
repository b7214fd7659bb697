#include "io/record_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "io/decimal_digits.h"
#include "runtime/fault_trap.h"
#include "runtime/raw_output.h"
#include "io/file_name.h"
#include "runtime/reports.h"
#include "runtime/run_end.h"
#include "runtime/temporary_file.h"
#include "runtime/vector_intrinsics.h"

namespace pelnar {

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr int recordColumns = 79;
// The results file behaves as if written through a store of 1024 bytes that
// goes to the file whenever it is full and at the close: a failure on a byte
// before the file's last 1024-byte boundary shows in a write step, one on a
// byte after it only at the close. The bytes go to the file in much larger
// runs of such whole blocks, which costs the system far less and leaves every
// report as it would be.
constexpr std::size_t resultsBlockSize = 1024;
constexpr std::size_t resultsStoreSize = std::size_t{1} << 20;

struct KindFormat {
    int width;      // field width W
    int decimals;   // d
    int exponentDigits;  // e
    int significant;     // P
};

constexpr std::uint64_t tenPowers[] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1'000ULL,
                                       10'000ULL,
                                       100'000ULL,
                                       1'000'000ULL,
                                       10'000'000ULL,
                                       100'000'000ULL,
                                       1'000'000'000ULL,
                                       10'000'000'000ULL,
                                       100'000'000'000ULL,
                                       1'000'000'000'000ULL,
                                       10'000'000'000'000ULL,
                                       100'000'000'000'000ULL,
                                       1'000'000'000'000'000ULL,
                                       10'000'000'000'000'000ULL,
                                       100'000'000'000'000'000ULL};

constexpr KindFormat formatOf(RealKind kind) {
    return kind == RealKind::Real32 ? KindFormat{15, 6, 2, 7} : KindFormat{24, 15, 3, 16};
}

[[noreturn]] void failResultsOpen(int error, std::string_view name) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: failFile(reports::fileNotFound, Statement::Open, name);
    case EMFILE:
    case ENFILE: failFile(reports::tooManyOpenFiles, Statement::Open, name);
    default: failFile(reports::accessNotAllowed, Statement::Open, name);
    }
}

[[noreturn]] void failResultsWrite(int error, Statement statement, std::string_view name) {
    switch (error) {
    case EBADF:
    case EINVAL:
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: failFile(reports::readOnly, statement, name);
    default: failFile(reports::diskFull, statement, name);
    }
}

}  // namespace

RecordWriter::RecordWriter(int consoleFd, int inputFd) : consoleFd_(consoleFd), inputFd_(inputFd) {}

RecordWriter::~RecordWriter() {
    if (resultsFd_ >= 0) ::close(resultsFd_);
    abandonReplacement();
}

// ---- Number rendering --------------------------------------------------

namespace {

// A number's decimal form: the digits kept, and the exponent n for which the
// value is 0.D1D2... x 10^n; zero is the digit 0 with n = 0.
struct DecimalForm {
    std::uint64_t digits = 0;
    int n = 0;
    bool fixed = false;  // written without an exponent
};

// The decimal form of one kind, its format known when compiled: the
// divisions by its powers of ten become multiplications.
template <RealKind kind>
DecimalForm decimalFormOf(double magnitude) {
    constexpr int kept = formatOf(kind).significant;
    DecimalForm form;
    if (magnitude == 0.0) return form;
    const SeventeenDigits decimal = seventeenDigits(magnitude);
    form.n = decimal.exponent + 1;
    // The form is chosen on n before the rounding.
    form.fixed = form.n >= 1 && form.n <= 7;
    // Round half up on the 17 decimal digits, not on the exact value.
    constexpr std::uint64_t cut = tenPowers[17 - kept];
    form.digits = (decimal.digits + cut / 2) / cut;
    if (form.digits == tenPowers[kept]) {  // carried out of the first digit
        form.digits = tenPowers[kept - 1];
        ++form.n;
    }
    return form;
}

template <RealKind kind>
std::size_t renderRealOf(double value, char* out) {
    constexpr KindFormat format = formatOf(kind);
    constexpr int kept = format.significant;
    const double magnitude = std::fabs(value);
    const DecimalForm form = decimalFormOf<kind>(magnitude);
    std::uint64_t digits = form.digits;
    const int n = form.n;
    const bool fixed = form.fixed;
    // The digits kept, then zeros: digit positions beyond them print as 0.
    char buffer[40];
    char* const text = buffer + 8;  // groups of eight digits may start before it
    std::memset(text, '0', 32);
    for (int end = kept; end > 0; end -= 8) {
        writeEightDigits(static_cast<std::uint32_t>(digits % 100'000'000), text + end - 8);
        digits /= 100'000'000;
    }

    // Copies of a fixed size, shortened by where the pointer goes next: the
    // output has room for them.
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    if (fixed) {
        std::memcpy(p, text, 8);
        p += n;
        *p++ = '.';
        std::memcpy(p, text + n, 16);
        p += format.decimals;
    } else {
        *p++ = text[0];
        *p++ = '.';
        std::memcpy(p, text + 1, 16);
        p += format.decimals;
        const int exponent = magnitude == 0.0 ? 0 : n - 1;
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        const int shown = std::abs(exponent);
        if (format.exponentDigits == 3 || shown >= 100) *p++ = static_cast<char>('0' + shown / 100);
        *p++ = static_cast<char>('0' + shown / 10 % 10);
        *p++ = static_cast<char>('0' + shown % 10);
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t RecordWriter::renderReal(double value, RealKind kind, char* out) {
    return kind == RealKind::Real32 ? renderRealOf<RealKind::Real32>(value, out)
                                    : renderRealOf<RealKind::Real64>(value, out);
}

std::string RecordWriter::renderReal(double value, RealKind kind) {
    char text[renderedRealCapacity];
    return {text, renderReal(value, kind, text)};
}

// ---- Building records --------------------------------------------------

void RecordBuilder::begin() {
    record_.clear();
    columnsLeft_ = recordColumns;
    pendingBlanks_ = 1;
    numberLast_ = false;
}

void RecordBuilder::putPending() {
    record_.appendBlanks(static_cast<std::size_t>(pendingBlanks_));
    pendingBlanks_ = 0;
}

void RecordBuilder::text(std::string_view text) {
    // A text is never separated from what stands before it, except by the
    // record's leading blank.
    pendingBlanks_ = pendingBlanks_ == 1 ? 1 : 0;
    for (;;) {
        const auto columns = static_cast<std::size_t>(columnsLeft_);
        if (text.size() < columns) {
            putPending();
            record_.append(text);
            columnsLeft_ -= static_cast<int>(text.size());
            break;
        }
        putPending();
        record_.append(text.substr(0, columns));
        text.remove_prefix(columns);
        endRecord();
        columnsLeft_ = recordColumns;
        pendingBlanks_ = 1;
        if (text.empty()) break;
    }
    numberLast_ = false;
}

void RecordBuilder::number(double value, RealKind kind) {
    faultCheckpoint();
    char text[renderedRealCapacity];
    const auto length = static_cast<int>(RecordWriter::renderReal(value, kind, text));
    // A number directly after another gets one more column. A text wider than
    // its field widens the field instead of losing a digit.
    const int need = std::max(formatOf(kind).width + (numberLast_ ? 1 : 0), length);
    const int blanks = need - length;
    pendingBlanks_ += blanks;
    numberLast_ = true;
    if (need < columnsLeft_) {
        putPending();
    } else {
        // The number goes alone into a new record that gets no leading blank.
        pendingBlanks_ = 0;
        endRecord();
        columnsLeft_ = recordColumns;
        record_.appendBlanks(static_cast<std::size_t>(blanks));
    }
    record_.append({text, static_cast<std::size_t>(length)});
    columnsLeft_ -= need;
}

void RecordBuilder::end() { endRecord(); }

void RecordBuilder::endRecord() {
    putPending();
    sink_.takeRecord(record_.view());
    record_.clear();
}

namespace {

constexpr std::uint64_t asciiZeros = 0x3030'3030'3030'3030ULL;

void storeWord(char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// The eight decimal digits of v < 10^8, one in each 16-bit lane, the first
// digit first: v is split into its two halves of four digits, each half is
// spread over four lanes and divided there by 1000, 100, 10 and 1 at once
// (by multiplying with scaled reciprocals that are exact for four digits),
// and ten times each quotient is taken from the next.
__m128i eightDigitLanes(std::uint32_t v) {
    const __m128i value = _mm_cvtsi32_si128(static_cast<int>(v));
    const __m128i high = _mm_srli_epi64(_mm_mul_epu32(value, _mm_set1_epi32(static_cast<int>(0xD1B7'1759U))), 45);
    const __m128i low = _mm_sub_epi32(value, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
    const __m128i halves = _mm_slli_epi64(_mm_unpacklo_epi16(high, low), 2);  // 4 x each half
    const __m128i spread = _mm_unpacklo_epi32(_mm_unpacklo_epi16(halves, halves), _mm_unpacklo_epi16(halves, halves));
    const __m128i quotients =
        _mm_mulhi_epu16(_mm_mulhi_epu16(spread, _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768)),
                        _mm_setr_epi16(128, 2048, 8192, -32768, 128, 2048, 8192, -32768));
    return _mm_sub_epi16(quotients, _mm_slli_epi64(_mm_mullo_epi16(quotients, _mm_set1_epi16(10)), 16));
}

// The sixteen digits of d < 10^16 as characters, the first at the lowest address.
__m128i sixteenDigits(std::uint64_t d) {
    const __m128i digits = _mm_packus_epi16(eightDigitLanes(static_cast<std::uint32_t>(d / 100'000'000)),
                                            eightDigitLanes(static_cast<std::uint32_t>(d % 100'000'000)));
    return _mm_add_epi8(digits, _mm_set1_epi8('0'));
}

// The first eight digits with the point after the first n (1 <= n <= 7): the
// digits after it move one place on. The masks of each n are formed once.
struct PointMasks {
    std::uint64_t before;  // the bytes before the point
    std::uint64_t point;   // the point itself
    std::uint64_t after;   // the bytes after it
};
constexpr auto pointMasks = [] {
    std::array<PointMasks, 8> masks{};
    for (int n = 1; n < 8; ++n) {
        const int point = 8 * n;
        const std::uint64_t before = (std::uint64_t{1} << point) - 1;
        const std::uint64_t at = std::uint64_t{0xFF} << point;
        masks[static_cast<std::size_t>(n)] = {before, std::uint64_t{'.'} << point, ~(before | at)};
    }
    return masks;
}();

std::uint64_t pointWord(std::uint64_t firstDigits, int n) {
    const PointMasks& masks = pointMasks[static_cast<std::size_t>(n)];
    return (firstDigits & masks.before) | masks.point | ((firstDigits << 8) & masks.after);
}

// A Real64 text right-aligned to end at fieldEnd, written by stores alone,
// from its decimal form, its sign and the form's sixteen digit characters:
// the same characters renderReal gives, without reading any back. Built into
// each caller, whose node records spend most of their time here.
inline __attribute__((always_inline)) void placeReal64Before(const DecimalForm& form, bool negative, __m128i all,
                                                             char* fieldEnd) {
    // No magnitude below 10^7 rounds up to it at 16 digits: the largest
    // double below it is 9999999.999999998.
    assert(!form.fixed || form.n <= 7);
    // Fixed: n digits, the point, 15 decimals. Exponent form: a digit, the
    // point, 15 decimals, E, the sign and three exponent digits.
    const int length = (form.fixed ? form.n + 16 : 22) + (negative ? 1 : 0);
    char* const start = fieldEnd - length;
    if (negative) *start = '-';
    char* const digits = start + (negative ? 1 : 0);
    // Digit k goes one place after where it stands without the point; the
    // word with the point puts the first ones back.
    if (form.fixed) storeWord(fieldEnd - 8, asciiZeros);  // the decimals beyond the 16 digits
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 1), all);
    storeWord(digits, pointWord(static_cast<std::uint64_t>(_mm_cvtsi128_si64(all)), form.fixed ? form.n : 1));
    if (form.fixed) return;
    const int exponent = form.digits == 0 ? 0 : form.n - 1;
    const int shown = std::abs(exponent);
    digits[17] = 'E';
    digits[18] = exponent < 0 ? '-' : '+';
    digits[19] = static_cast<char>('0' + shown / 100);
    digits[20] = static_cast<char>('0' + shown / 10 % 10);
    digits[21] = static_cast<char>('0' + shown % 10);
}

void writeReal64Before(double value, char* fieldEnd) {
    const DecimalForm form = decimalFormOf<RealKind::Real64>(std::fabs(value));
    placeReal64Before(form, std::signbit(value), sixteenDigits(form.digits), fieldEnd);
}

// ---- Many numbers at once ----

// The numbers of realPairRecordGroup records, in vectors of eight.
constexpr int vectorLanes = 8;
constexpr int numberLanes = 2 * realPairRecordGroup;

// The decimal forms of the numbers and their sixteen digit characters, for
// the lanes done: each the form decimalFormOf gives.
struct FormLanes {
    alignas(64) std::uint64_t digits[numberLanes];
    alignas(64) std::int64_t n[numberLanes];
    alignas(64) char text[numberLanes][16];
    std::uint64_t done;   // a bit for each lane done
    std::uint64_t fixed;  // a bit for each lane written without an exponent
};

#define PELNAR_FORM_LANES __attribute__((target("avx512f,avx512dq,avx512bw"), always_inline)) inline
// Vectors pass between these functions alone, all built for the same
// processors, so the default build's calling convention for them does not
// matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

PELNAR_FORM_LANES __m512i broadcastInteger(std::int64_t value) { return _mm512_set1_epi64(value); }

// 10^j for lanes j = 0..15, from two vectors.
PELNAR_FORM_LANES __m512d tenPowerLanes(__m512i j) {
    using digits_detail::exactTenPowers;
    return _mm512_permutex2var_pd(_mm512_loadu_pd(&exactTenPowers[0]), j, _mm512_loadu_pd(&exactTenPowers[8]));
}

// Ten times each lane, by shifts.
PELNAR_FORM_LANES __m512i timesTen(__m512i x) {
    return _mm512_add_epi64(_mm512_slli_epi64(x, 3), _mm512_slli_epi64(x, 1));
}

// Eight digits as two groups of four, each times four, in 16-bit lanes from
// bit `at` of each 64-bit lane on.
PELNAR_FORM_LANES __m512i fourDigitGroups(__m512i eight, unsigned at) {
    const __m512i first = _mm512_srli_epi64(_mm512_mul_epu32(eight, broadcastInteger(0xD1B7'1759)), 45);
    const __m512i second = _mm512_sub_epi64(eight, _mm512_mul_epu32(first, broadcastInteger(10000)));
    return _mm512_or_si512(_mm512_slli_epi64(first, at + 2), _mm512_slli_epi64(second, at + 18));
}

// The sixteen digit characters of lanes below 10^16 into text: each lane's
// two halves of eight digits as four groups of four, each group spread over
// four 16-bit lanes and divided there as eightDigitLanes divides it.
PELNAR_FORM_LANES void digitTextLanes(__m512i digits, char (*text)[16]) {
    __m512i high = _mm512_cvttpd_epi64(_mm512_mul_pd(_mm512_cvtepi64_pd(digits), _mm512_set1_pd(1e-8)));
    __m512i low = _mm512_sub_epi64(digits, _mm512_mul_epu32(high, broadcastInteger(100'000'000)));
    // The quotient from a double is at most one too high: the double of the
    // digits is at least that of the next lower multiple of 10^8, which is
    // exact, and the double of 10^-8 is above 10^-8.
    const __mmask8 under = _mm512_cmplt_epi64_mask(low, _mm512_setzero_si512());
    high = _mm512_mask_sub_epi64(high, under, high, broadcastInteger(1));
    low = _mm512_mask_add_epi64(low, under, low, broadcastInteger(100'000'000));
    // Four times each group of four digits, in the order they are written.
    const __m512i groups = _mm512_or_si512(fourDigitGroups(high, 0), fourDigitGroups(low, 32));
    const __m512i divisors = _mm512_set1_epi64(static_cast<std::int64_t>(0x8000'3334'147B'20C5ULL));
    const __m512i scales = _mm512_set1_epi64(static_cast<std::int64_t>(0x8000'2000'0800'0080ULL));
    for (int pair = 0; pair < vectorLanes / 2; ++pair) {
        // 16-bit lanes 4g..4g+3 take group 8 pair + g.
        const __m512i index = _mm512_add_epi16(_mm512_set1_epi16(static_cast<short>(8 * pair)),
                                               _mm512_set_epi16(7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4,  //
                                                                3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0));
        const __m512i spread = _mm512_permutexvar_epi16(index, groups);
        const __m512i quotients = _mm512_mulhi_epu16(_mm512_mulhi_epu16(spread, divisors), scales);
        const __m512i lanes =
            _mm512_sub_epi16(quotients, _mm512_slli_epi64(_mm512_mullo_epi16(quotients, _mm512_set1_epi16(10)), 16));
        const __m256i characters = _mm256_add_epi8(_mm512_cvtepi16_epi8(lanes), _mm256_set1_epi8('0'));
        _mm256_store_si256(reinterpret_cast<__m256i*>(text[2 * pair]), characters);
    }
}

// The decimal forms of eight lanes from 1 up to below 10^16, where the value
// times 10^k for the k that brings it to 17 digits is an exact product of two
// doubles: its head, an even integer above 2^53, and its tail, whose rounding
// to an integer (ties to even) rounds the product so. Returns the lanes done.
PELNAR_FORM_LANES unsigned decimalFormLanes(const double* values, FormLanes& forms, int first) {
    const __m512d magnitude = _mm512_abs_pd(_mm512_loadu_pd(values));
    // The decimal exponent is about log10(2^(e + 52)), or one more, for
    // magnitude = m 2^e with a 53-bit m.
    const __m512i e = _mm512_sub_epi64(_mm512_srli_epi64(_mm512_castpd_si512(magnitude), 52), broadcastInteger(1075));
    const __m512i estimate =
        _mm512_srai_epi64(_mm512_mul_epi32(_mm512_add_epi64(e, broadcastInteger(52)), broadcastInteger(78913)), 18);
    __mmask8 done = static_cast<__mmask8>(_mm512_cmpge_epi64_mask(estimate, broadcastInteger(-1)) &
                                          _mm512_cmple_epi64_mask(estimate, broadcastInteger(14)));
    // The other lanes become 1.0, whose product raises nothing.
    const __m512d value = _mm512_mask_blend_pd(done, _mm512_set1_pd(1.0), magnitude);
    const __m512i low = _mm512_maskz_mov_epi64(done, estimate);
    const __mmask8 above =
        _mm512_cmp_pd_mask(value, tenPowerLanes(_mm512_add_epi64(low, broadcastInteger(1))), _CMP_GE_OQ);
    const __m512i exponent = _mm512_mask_add_epi64(low, above, low, broadcastInteger(1));
    done = static_cast<__mmask8>(done & _mm512_cmpge_epi64_mask(exponent, _mm512_setzero_si512()));
    // 10^(16 - exponent) as 10 times 10^(15 - exponent), exactly.
    const __m512i k = _mm512_maskz_mov_epi64(done, _mm512_sub_epi64(broadcastInteger(15), exponent));
    const __m512d scale = _mm512_mul_pd(tenPowerLanes(k), _mm512_set1_pd(10.0));
    const __m512d head = _mm512_mul_pd(value, scale);
    const __m512d tail = _mm512_fmsub_pd(value, scale, head);
    const __m512i seventeen = _mm512_add_epi64(_mm512_cvttpd_epu64(head), _mm512_cvtpd_epi64(tail));
    const auto tenTo16 = static_cast<std::int64_t>(digits_detail::tenTo16);
    const auto tenTo17 = static_cast<std::int64_t>(digits_detail::tenTo17);
    done = static_cast<__mmask8>(done & _mm512_cmpge_epu64_mask(seventeen, broadcastInteger(tenTo16)) &
                                 _mm512_cmplt_epu64_mask(seventeen, broadcastInteger(tenTo17)));
    // Sixteen digits, half up: (seventeen + 5) / 10 from a double, corrected
    // by the remainder, which is within a few tens.
    const __m512i t = _mm512_add_epi64(seventeen, broadcastInteger(5));
    const __m512i q = _mm512_cvttpd_epi64(_mm512_mul_pd(_mm512_cvtepi64_pd(t), _mm512_set1_pd(0.1)));
    const __m512i r = _mm512_sub_epi64(t, timesTen(q));
    const __m512d steps = _mm512_roundscale_pd(_mm512_mul_pd(_mm512_cvtepi64_pd(r), _mm512_set1_pd(0.1)),
                                               _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512i sixteen = _mm512_add_epi64(q, _mm512_cvtpd_epi64(steps));
    // A carry out of the first digit, which no double below 10^16 has, would
    // go the one-number way.
    done = static_cast<__mmask8>(done & _mm512_cmplt_epu64_mask(sixteen, broadcastInteger(tenTo16)));
    const __m512i n = _mm512_add_epi64(exponent, broadcastInteger(1));
    const unsigned fixed = _mm512_cmple_epi64_mask(n, broadcastInteger(7));
    _mm512_store_si512(forms.n + first, n);
    _mm512_store_si512(forms.digits + first, sixteen);
    digitTextLanes(sixteen, forms.text + first);
    forms.fixed |= std::uint64_t{fixed} << first;
    return done;
}

// The forms of all the numbers, the records' first numbers in lanes
// 0..realPairRecordGroup - 1 and their second ones after them, a vector after
// another, so that the vectors' long chains overlap.
#define PELNAR_FORM_VECTORS __attribute__((target("avx512f,avx512dq,avx512bw")))
PELNAR_FORM_VECTORS void decimalForms(const double* firsts, const double* seconds, FormLanes& forms) {
    forms.done = 0;
    forms.fixed = 0;
    for (int first = 0; first < numberLanes; first += vectorLanes) {
        const double* const values =
            first < realPairRecordGroup ? firsts + first : seconds + (first - realPairRecordGroup);
        forms.done |= std::uint64_t{decimalFormLanes(values, forms, first)} << first;
    }
}

// A whole record of two fixed-form numbers from one byte permutation of its
// characters: the first number's 16 digit characters, the second's, then a
// blank, the minus sign, the point, the zero, CR and LF. The permutation of
// each part of the record depends on its number's n (1..7) and sign alone.
constexpr std::uint8_t blankAt = 32, minusAt = 33, pointAt = 34, zeroAt = 35, crAt = 36, lfAt = 37;
constexpr int fixedKinds = 14;  // (n - 1) * 2 + 1 if negative

std::size_t fixedKind(std::int64_t n, bool negative) {
    return static_cast<std::size_t>((n - 1) * 2 + (negative ? 1 : 0));
}

// The permutation of the columns fieldStart..fieldEnd - 1 for a number of
// this kind whose digit characters start at digitsAt: blanks, then the text
// placeReal64Before writes.
constexpr void fixedFieldIndex(std::array<std::uint8_t, 64>& index, int fieldStart, int fieldEnd, int kind,
                               int digitsAt) {
    const int n = kind / 2 + 1;
    const bool negative = kind % 2 != 0;
    const int length = n + 16 + (negative ? 1 : 0);
    int column = fieldStart;
    while (column < fieldEnd - length) index[static_cast<std::size_t>(column++)] = blankAt;
    if (negative) index[static_cast<std::size_t>(column++)] = minusAt;
    for (int d = 0; d < 16; ++d) {
        if (d == n) index[static_cast<std::size_t>(column++)] = pointAt;
        index[static_cast<std::size_t>(column++)] = static_cast<std::uint8_t>(digitsAt + d);
    }
    while (column < fieldEnd) index[static_cast<std::size_t>(column++)] = zeroAt;
}

struct FixedRecordIndex {
    std::array<std::array<std::uint8_t, 64>, fixedKinds> first{};   // columns 0..24
    std::array<std::array<std::uint8_t, 64>, fixedKinds> second{};  // columns 25..51
};

constexpr FixedRecordIndex fixedRecordIndex = [] {
    FixedRecordIndex table;
    for (int kind = 0; kind < fixedKinds; ++kind) {
        fixedFieldIndex(table.first[static_cast<std::size_t>(kind)], 0, 25, kind, 0);
        auto& second = table.second[static_cast<std::size_t>(kind)];
        fixedFieldIndex(second, 25, 50, kind, 16);
        second[50] = crAt;
        second[51] = lfAt;
    }
    return table;
}();

constexpr std::uint64_t firstFieldColumns = (std::uint64_t{1} << 25) - 1;
constexpr std::uint64_t recordColumnsMask = (std::uint64_t{1} << realPairRecordSize) - 1;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void placeFixedRecord(const FormLanes& forms, int first,
                                                                             int second, bool firstNegative,
                                                                             bool secondNegative, char* out) {
    const auto firstLane = static_cast<std::size_t>(first);
    const auto secondLane = static_cast<std::size_t>(second);
    const __m512i punctuation = _mm512_set_epi64(0, 0, 0, 0x0A0D'302E'2D20LL, 0, 0, 0, 0);  // from byte 32 on
    const __m512i characters = _mm512_inserti32x4(
        _mm512_inserti32x4(punctuation, _mm_load_si128(reinterpret_cast<const __m128i*>(forms.text[firstLane])), 0),
        _mm_load_si128(reinterpret_cast<const __m128i*>(forms.text[secondLane])), 1);
    const __m512i index = _mm512_mask_blend_epi8(
        firstFieldColumns,
        _mm512_loadu_si512(fixedRecordIndex.second[fixedKind(forms.n[secondLane], secondNegative)].data()),
        _mm512_loadu_si512(fixedRecordIndex.first[fixedKind(forms.n[firstLane], firstNegative)].data()));
    _mm512_mask_storeu_epi8(out, recordColumnsMask, _mm512_permutexvar_epi8(index, characters));
}

#pragma GCC diagnostic pop
#undef PELNAR_FORM_LANES
#undef PELNAR_FORM_VECTORS

const bool formLanes = [] {
    __builtin_cpu_init();  // this runs among the static initialisers
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw");
}();
// Processors that permute bytes across a whole vector build a record of two
// numbers without an exponent in one step.
const bool fixedRecordLanes = formLanes && __builtin_cpu_supports("avx512vbmi");

}  // namespace

void writeRealPairRecord(double first, double second, char* out) {
    // The leading blank, a field of 24 columns and one of 25: a number
    // directly after another gets one column more.
    std::memset(out, ' ', realPairRecordSize - 2);
    writeReal64Before(first, out + 25);
    writeReal64Before(second, out + 50);
    out[50] = '\r';
    out[51] = '\n';
}

void writeRealPairRecords(const double* firsts, const double* seconds, char* out) {
    if (!formLanes) {
        for (int r = 0; r < realPairRecordGroup; ++r, out += realPairRecordSize) {
            writeRealPairRecord(firsts[r], seconds[r], out);
        }
        return;
    }
    FormLanes forms;
    decimalForms(firsts, seconds, forms);
    const auto place = [&forms](int lane, double value, char* fieldEnd) {
        if (((forms.done >> lane) & 1U) == 0) {
            writeReal64Before(value, fieldEnd);
            return;
        }
        const auto k = static_cast<std::size_t>(lane);
        const DecimalForm form{forms.digits[k], static_cast<int>(forms.n[k]), ((forms.fixed >> lane) & 1U) != 0};
        placeReal64Before(form, std::signbit(value), _mm_load_si128(reinterpret_cast<const __m128i*>(forms.text[k])),
                          fieldEnd);
    };
    const std::uint64_t fixed = fixedRecordLanes ? forms.done & forms.fixed : 0;
    for (int r = 0; r < realPairRecordGroup; ++r, out += realPairRecordSize) {
        const int second = realPairRecordGroup + r;
        if (((fixed >> r) & (fixed >> second) & 1U) != 0) {
            placeFixedRecord(forms, r, second, std::signbit(firsts[r]), std::signbit(seconds[r]), out);
            continue;
        }
        std::memset(out, ' ', realPairRecordSize - 2);
        place(r, firsts[r], out + 25);
        place(second, seconds[r], out + 50);
        out[50] = '\r';
        out[51] = '\n';
    }
}

// ---- Write steps -------------------------------------------------------

void RecordWriter::beginWrite(Channel channel) {
    current_ = channel == Channel::Console ? &console_ : &results_;
    if (channel == Channel::Results) shortenResultsOnce();
    current_->begin();
}

void RecordWriter::writeText(std::string_view text) { current_->text(text); }

void RecordWriter::writeReal32(float value) { current_->number(value, RealKind::Real32); }

void RecordWriter::writeReal64(double value) { current_->number(value, RealKind::Real64); }

void RecordWriter::endWrite() { current_->end(); }

void RecordWriter::writeResultsRecords(std::string_view records) {
    shortenResultsOnce();
    if (records.size() < resultsStoreSize / 2) {
        // A small run joins the store, whose whole blocks are written first
        // if the run would not fit.
        if (store_.size() + records.size() > resultsStoreSize) writeWholeBlocks();
        store_.append(records);
        return;
    }
    // A large run tops the store up to a whole block and goes to the file as
    // it is, all but what is left over beyond its last whole block.
    const std::size_t topUp =
        std::min(records.size(), (resultsBlockSize - store_.size() % resultsBlockSize) % resultsBlockSize);
    store_.append(records.substr(0, topUp));
    records.remove_prefix(topUp);
    writeWholeBlocks();
    const std::size_t whole = records.size() / resultsBlockSize * resultsBlockSize;
    writeToResults(records.substr(0, whole), Statement::Write);
    store_.append(records.substr(whole));
}

void RecordWriter::ResultsSink::takeRecord(std::string_view record) {
    writer.appendToResults(record);
    writer.appendToResults(crlf);
}

// ---- Results file ------------------------------------------------------

void RecordWriter::openResults(std::string_view fileName) {
    faultCheckpoint();
    resultsName_ = std::string(trimFileName(fileName));
    resultsShortened_ = false;
    store_.clear();
    store_.reserve(resultsStoreSize);
    if (openReplacement()) return;
    openInPlace();
}

namespace {

// The name of a replacement beside `name`, in the same folder.
std::string replacementName(const std::string& name, unsigned attempt) {
    return name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

}  // namespace

// Where it can, the run writes a new file beside the results file and renames
// it over the results file only once it is complete, so that a write that
// fails part-way leaves an earlier results file as it was. A results file
// that this user may not write, or that is not a plain file of its own (a
// device, a link, a file with further names or another owner), is written in
// place instead, as is any file where no new one can be made beside it.
bool RecordWriter::openReplacement() {
    struct stat earlier {};
    const bool exists = ::lstat(resultsName_.c_str(), &earlier) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists) {
        if (!S_ISREG(earlier.st_mode) || earlier.st_nlink != 1 || earlier.st_uid != ::geteuid()) return false;
        // A file that cannot be written is refused by the in-place open.
        const int probe = ::open(resultsName_.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return false;
        ::close(probe);
    }
    constexpr unsigned attempts = 100;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < attempts; ++attempt) {
        replacementName_ = replacementName(resultsName_, attempt);
        fd = ::open(replacementName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        replacementName_.clear();
        return false;
    }
    registerTemporaryFile(replacementName_.c_str());
    resultsFd_ = fd;
    resultsShortened_ = true;  // new and empty
    // A replaced file keeps its permission bits and its group.
    const bool sameGroup = !exists || earlier.st_gid == ::getegid() ||
                           ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) == 0;
    const bool kept = sameGroup && (!exists || ::fchmod(fd, earlier.st_mode & 07777) == 0);
    if (!kept) {
        ::close(resultsFd_);
        resultsFd_ = -1;
        abandonReplacement();
        resultsShortened_ = false;
    }
    return kept;
}

void RecordWriter::openInPlace() {
    const char* name = resultsName_.c_str();
    // Reading and writing, else reading only, else writing only; a missing
    // file is created empty. Nothing is changed until the first write step.
    int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const int firstError = errno;
    resultsReadOnly_ = false;
    if (fd < 0) {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
        resultsReadOnly_ = fd >= 0;
    }
    if (fd < 0) fd = ::open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) failResultsOpen(firstError, resultsName_);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        failResultsOpen(EISDIR, resultsName_);
    }
    resultsFd_ = fd;
}

void RecordWriter::abandonReplacement() {
    if (replacementName_.empty()) return;
    ::unlink(replacementName_.c_str());
    forgetTemporaryFile();
    replacementName_.clear();
}

void RecordWriter::shortenResultsOnce() {
    if (resultsShortened_) return;
    // The old content goes only when something is written. Only a regular
    // file with content has any to lose; a device is written as it is. An
    // empty file that can be written is not truncated: some file systems take
    // a truncation to zero as a file being replaced and write all of it out
    // on close, which costs a long pipe as much as writing its records. One
    // open for reading only is, so that its failure shows here.
    struct stat status {};
    const bool regular = ::fstat(resultsFd_, &status) == 0 && S_ISREG(status.st_mode);
    if (regular && (status.st_size > 0 || resultsReadOnly_) && ::ftruncate(resultsFd_, 0) != 0) {
        failResultsWrite(errno, Statement::Write, resultsName_);
    }
    resultsShortened_ = true;
}

void RecordWriter::appendToResults(std::string_view bytes) {
    store_.append(bytes);
    if (store_.size() >= resultsStoreSize) writeWholeBlocks();
}

// What the file holds already ends on a block boundary, so the store starts
// on one.
void RecordWriter::writeWholeBlocks() {
    const std::size_t whole = store_.size() / resultsBlockSize * resultsBlockSize;
    writeToResults({store_.data(), whole}, Statement::Write);
    store_.erase(0, whole);
}

void RecordWriter::writeToResults(std::string_view bytes, Statement statement) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(resultsFd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) failResultsWrite(errno, statement, resultsName_);
        if (written == 0) failResultsWrite(ENOSPC, statement, resultsName_);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void RecordWriter::closeResults() {
    if (resultsFd_ < 0) return;
    writeWholeBlocks();
    writeToResults(store_, Statement::Close);
    store_.clear();
    const int fd = resultsFd_;
    resultsFd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) failResultsWrite(errno, Statement::Close, resultsName_);
    if (replacementName_.empty()) return;
    // A rename that fails is reported as a failed close is.
    if (::rename(replacementName_.c_str(), resultsName_.c_str()) != 0) {
        failResultsWrite(errno, Statement::Close, resultsName_);
    }
    forgetTemporaryFile();
    replacementName_.clear();
}

// ---- Console -----------------------------------------------------------

void RecordWriter::consoleWrite(std::string_view bytes) { writeAll(consoleFd_, bytes); }

void RecordWriter::showOnConsole(std::string_view record) {
    if (consoleLineOpen_ != 0) consoleWrite(crlf);
    if (!record.empty()) consoleWrite(record.substr(1));
    consoleLineOpen_ = 1;
}

void RecordWriter::stopRun() {
    if (consoleLineOpen_ != 0) consoleWrite(crlf);
    consoleWrite("Stop - Program terminated.\r\n");
    throw RunEnd{rejectedInputStatus, {}};
}

void RecordWriter::endOfProcess() {
    if (consoleLineOpen_ != 0) consoleWrite(crlf);
}

// One line of standard input, through its line end: CR LF, LF, or a lone CR
// whose follower belongs to the next line. A standard input that is not a
// terminal and holds no further line ends the run with the console's end of
// file report.
void RecordWriter::readConsoleLine() {
    bool gotAny = false;
    for (;;) {
        char byte = 0;
        if (pushedBack_ >= 0) {
            byte = static_cast<char>(pushedBack_);
            pushedBack_ = -1;
        } else {
            const ssize_t got = ::read(inputFd_, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
        }
        gotAny = true;
        if (byte == '\n') break;
        if (byte == '\r') {
            char next = 0;
            ssize_t got = 0;
            do got = ::read(inputFd_, &next, 1);
            while (got < 0 && errno == EINTR);
            if (got == 1 && next != '\n') pushedBack_ = static_cast<unsigned char>(next);
            break;
        }
    }
    if (!gotAny && ::isatty(inputFd_) == 0) failFile(reports::endOfFile, Statement::Read, "CON");
}

void RecordWriter::pauseRun(std::string_view message) {
    faultCheckpoint();
    if (consoleLineOpen_ != 0) consoleWrite(crlf);
    consoleWrite(message);
    consoleWrite(crlf);
    // The answer only lets the run go on: whatever was typed is never run.
    readConsoleLine();
}

}  // namespace pelnar
