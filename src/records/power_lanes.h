#pragma once

namespace pelnar {

// base[k] ** exponent for a group of lanes, each lane exactly the value
// realPower gives, and ending the run as it would at the first lane that
// fails. Where the processor has 512-bit vectors, the lanes whose power takes
// the C library's main path are computed together, by the library's own
// algorithm and tables; the others go through realPower one by one.
inline constexpr int powerLaneCount = 8;
void realPowerLanes(const double* base, double exponent, double* result);

// Whether the lanes are computed together on this machine.
bool realPowerLanesVectorised();

}  // namespace pelnar
