#pragma once

#include <cstddef>

namespace pelnar {

// The results record a write step of two Real64 numbers gives, CR LF
// included, built away from the writer (for instance on another thread): the
// leading blank, the first number right-aligned in 24 columns, the second in
// 25. No Real64 text is wider than 24 characters, so the record always has
// this length.
inline constexpr std::size_t realPairRecordSize = 52;
void writeRealPairRecord(double first, double second, char* out);
// The records of realPairRecordGroup pairs (firsts[r], seconds[r]) one after
// another: where the run may use the 512-bit record lanes
// (avx512RecordLanes), their numbers are converted together.
inline constexpr int realPairRecordGroup = 32;
void writeRealPairRecords(const double* firsts, const double* seconds, char* out);
// The same records one number at a time, on any processor: the lanes' plain
// twin.
void writeRealPairRecordsPlain(const double* firsts, const double* seconds, char* out);

}  // namespace pelnar
