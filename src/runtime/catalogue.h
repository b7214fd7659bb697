#pragma once

#include <string_view>

// Every text a run can end with: the run-time error reports by number and
// message, and the messages of the fatal stop. Nothing else in the program
// spells them out.
namespace pelnar {

struct ReportText {
    std::string_view number;
    std::string_view message;
};

namespace reports {

// Reading the input file, and the console at the pause (READ).
inline constexpr ReportText endOfFile{"F6501", "end of file encountered"};
inline constexpr ReportText notReadable{"F6500", "file not open for reading or file locked"};
inline constexpr ReportText invalidNumber{"F6504", "invalid number in input"};
inline constexpr ReportText invalidInteger{"F6101", "invalid INTEGER"};
inline constexpr ReportText integerOverflow{"F6100", "INTEGER overflow on input"};
inline constexpr ReportText illegalRadix{"F6303", "illegal radix specifier"};
inline constexpr ReportText multipleRadix{"F6302", "multiple radix specifiers"};
inline constexpr ReportText repeatNotPositive{"F6502", "positive integer expected in repeat field"};
inline constexpr ReportText multipleRepeat{"F6503", "multiple repeat field"};
inline constexpr ReportText invalidReal{"F6103", "invalid REAL"};
inline constexpr ReportText realIndefinite{"F6102", "REAL indefinite ( uninitialized or previous error )"};
inline constexpr ReportText real32Overflow{"F6104", "REAL math overflow"};

// Opening a file (OPEN).
inline constexpr ReportText fileNotFound{"F6416", "file not found"};
inline constexpr ReportText accessNotAllowed{"F6414", "access not allowed"};
inline constexpr ReportText tooManyOpenFiles{"F6417", "too many open files"};
inline constexpr ReportText invalidFileName{"F6412", "SHARE not installed"};

// Writing the results file (WRITE, CLOSE).
inline constexpr ReportText readOnly{"F6421", "file read-only or locked against writing"};
inline constexpr ReportText diskFull{"F6422", "no space left on device"};

// Memory.
inline constexpr ReportText allocatableArray{"F6772", "cannot ALLOCATE ALLOCATABLE array - out of memory"};
inline constexpr ReportText automaticVariable{"F6773", "cannot allocate automatic variable - out of memory"};

// Arithmetic faults caught by the trap (MATH).
inline constexpr ReportText invalidOperation{"M6101", "floating-point error: invalid"};
inline constexpr ReportText divideByZero{"M6103", "floating-point error: divide by zero"};
inline constexpr ReportText overflow{"M6104", "floating-point error: overflow"};

// The checked math routines (MATH).
inline constexpr ReportText sqrtDomain{"M6201", "sqrt: DOMAIN error"};
inline constexpr ReportText logDomain{"M6201", "log: DOMAIN error"};
inline constexpr ReportText logSingularity{"M6202", "log: SING error"};
inline constexpr ReportText log10Domain{"M6201", "log10: DOMAIN error"};
inline constexpr ReportText log10Singularity{"M6202", "log10: SING error"};
inline constexpr ReportText powerDomain{"M6201", "**: DOMAIN error"};
inline constexpr ReportText powerSingularity{"M6202", "**: SING error"};
inline constexpr ReportText powerOverflow{"M6203", "**: OVERFLOW error"};

}  // namespace reports

// The messages of the fatal stop, in the order the checks come in a run,
// and the pause's message.
namespace stops {

inline constexpr std::string_view elementCount = "Number of elements out of range. Check pipe and element lengths";
inline constexpr std::string_view tooManyRecords = "Too many records in input file";
inline constexpr std::string_view innerFlowParameters = "Error in inner flow parameters";
// One text item; the console shows it split after its 79th character.
inline constexpr std::string_view frictionDivergence =
    "Divergence in internal friction factor.               \t\t\t\tCheck innermost surface parameters";
static_assert(frictionDivergence.size() == 92);
inline constexpr std::string_view nusseltRange = "Inner flow is out of Nusselt Number valid range";
inline constexpr std::string_view negativeTemperatureDegree = "Negative polynomial degree for ambient temperature data";
inline constexpr std::string_view temperatureOverfit = "Polynomial degree overfits ambient temperature data";
inline constexpr std::string_view outOfMedium = "Portion of pipeline out of medium. Check its layout";
inline constexpr std::string_view negativeVelocityDegree = "Negative polynomial degree for velocity data";
inline constexpr std::string_view velocityOverfit = "Polynomial degree overfits velocity data";
inline constexpr std::string_view stagnantFlow = "Outer flow is stagnant and no forced convection";
inline constexpr std::string_view unstableMarch =
    "Temperature march unstable. Shorten the elements or check the fluid data";
static_assert(unstableMarch.size() == 72);

// The extended model's own stops.
inline constexpr std::string_view negativeVelocity = "Negative ambient velocity";
inline constexpr std::string_view shallowCover = "Buried pipe's cover thinner than its outer radius";
inline constexpr std::string_view surfaceTemperature = "Outer surface temperature not found";

inline constexpr std::string_view singularMatrix = "singular matrix in ludcmp";

}  // namespace stops

}  // namespace pelnar
