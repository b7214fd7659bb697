#pragma once

namespace pelnar {

// The vector code a run may use: the widest the processor has, capped by the
// environment variable PELNAR_SIMD ("off": none beyond the baseline, "avx2":
// at most 256-bit vectors). Every vector path has a plain twin that gives the
// same bytes, so the cap changes only the speed; it lets a machine with
// 512-bit vectors run the paths other machines take.
enum class SimdLevel { Baseline, Avx2, Avx512 };
SimdLevel simdLevel();
// 512-bit vectors with the byte and doubleword instructions (AVX-512 F, DQ
// and BW), and with byte permutes across a whole vector (VBMI) as well.
bool avx512RecordLanes();
bool avx512ByteShuffles();

// Whether work may go to a second thread; PELNAR_THREADS=1 keeps every step
// on the main thread.
bool secondThreadAllowed();

// Whether the process ends by telling, on standard error, how many powers
// were taken in vectors and how many of them again with std::pow
// (PELNAR_POWER_STATISTICS=1): for those who tune the vector power.
bool powerStatisticsWanted();

}  // namespace pelnar
