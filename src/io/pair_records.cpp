#include "io/pair_records.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "io/pair_record_lanes.h"
#include "io/real64_field.h"
#include "io/real_text.h"
#include "runtime/switches.h"
#include "runtime/vector_intrinsics.h"

namespace pelnar {

namespace {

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

}  // namespace

void writeReal64Before(double value, char* fieldEnd) {
    const DecimalForm form = decimalFormOf<RealKind::Real64>(std::fabs(value));
    placeReal64Before(form, std::signbit(value), sixteenDigits(form.digits), fieldEnd);
}

void writeRealPairRecord(double first, double second, char* out) {
    // The leading blank, a field of 24 columns and one of 25: a number
    // directly after another gets one column more.
    std::memset(out, ' ', realPairRecordSize - 2);
    writeReal64Before(first, out + 25);
    writeReal64Before(second, out + 50);
    out[50] = '\r';
    out[51] = '\n';
}

void writeRealPairRecordsPlain(const double* firsts, const double* seconds, char* out) {
    for (int r = 0; r < realPairRecordGroup; ++r, out += realPairRecordSize) {
        writeRealPairRecord(firsts[r], seconds[r], out);
    }
}

void writeRealPairRecords(const double* firsts, const double* seconds, char* out) {
    if (avx512RecordLanes()) {
        writeRealPairRecordsLanes(firsts, seconds, out);
    } else {
        writeRealPairRecordsPlain(firsts, seconds, out);
    }
}

}  // namespace pelnar
