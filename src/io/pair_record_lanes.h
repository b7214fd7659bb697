#pragma once

#include "runtime/switches.h"

namespace pelnar {

// The records writeRealPairRecords writes, their realPairRecordGroup pairs'
// numbers converted together in 512-bit lanes; a number the lanes leave goes
// the one-number way. Only where avx512RecordLanes() holds. With byte
// shuffles, which need avx512ByteShuffles(), a record of two numbers without
// an exponent is one permutation of their digit characters.
void writeRealPairRecordsLanes(const double* firsts, const double* seconds, char* out,
                               bool byteShuffles = avx512ByteShuffles());

}  // namespace pelnar
