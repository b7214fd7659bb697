#pragma once

#ifndef PELNAR_VERSION
#error "PELNAR_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace pelnar {

// "pelnar <version>", as --version, the help and the calculation sheet name
// the program.
inline constexpr const char* programAndVersion = "pelnar " PELNAR_VERSION;

}  // namespace pelnar
