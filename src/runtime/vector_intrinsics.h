#pragma once

// The processor's vector intrinsics. The 512-bit ones start from deliberately
// undefined vectors, which g++ 12 takes for uninitialised ones once they are
// inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
