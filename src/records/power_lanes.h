#pragma once

namespace pelnar {

// base[k] ** exponent for count lanes, a multiple of powerLaneCount, into
// result[k], which may be base[k] itself: each lane exactly the value
// realPower gives, and the run ended as realPower would end it at the first
// lane that fails. Where the processor has 512-bit vectors, the lanes whose
// power takes the C library's main path are computed powerLaneCount at a
// time, by the library's own algorithm and tables; the others go through
// realPower one by one.
inline constexpr int powerLaneCount = 8;
void realPowerLanes(const double* base, double exponent, double* result, int count = powerLaneCount);

// The square roots of count lanes, an even number, two at a time. A negative
// lane's root is a NaN, with the invalid flag raised and no report: for work
// ahead with the traps held.
void squareRootLanes(const double* x, double* root, int count);

// Whether the powers' lanes are computed together on this machine.
bool realPowerLanesVectorised();

}  // namespace pelnar
