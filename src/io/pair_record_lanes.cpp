#include "io/pair_record_lanes.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "io/decimal_digits.h"
#include "io/pair_records.h"
#include "io/real64_field.h"
#include "io/real_text.h"
#include "io/ten_powers.h"
#include "runtime/vector_intrinsics.h"

namespace pelnar {

namespace {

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
    return _mm512_permutex2var_pd(_mm512_loadu_pd(&tenPowers<double>[0]), j, _mm512_loadu_pd(&tenPowers<double>[8]));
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

}  // namespace

void writeRealPairRecordsLanes(const double* firsts, const double* seconds, char* out, bool byteShuffles) {
    assert(avx512RecordLanes() && (!byteShuffles || avx512ByteShuffles()));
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
    // Processors that permute bytes across a whole vector build a record of
    // two numbers without an exponent in one step.
    const std::uint64_t fixed = byteShuffles ? forms.done & forms.fixed : 0;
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

}  // namespace pelnar
