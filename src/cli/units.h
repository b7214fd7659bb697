#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelnar {

// The quantities a case file's values are, each with the model's unit.
enum class Quantity {
    Length,
    Angle,
    Density,
    Viscosity,
    Conductivity,
    SpecificHeat,
    FlowRate,
    Velocity,
    Temperature,
    TemperatureDifference,
    ExpansionCoefficient,  // a thermal expansion coefficient, per kelvin
    Fraction,              // a pure number, such as an emissivity
};

// The model's unit of a quantity as messages and docs write it ("m",
// "degree", "kg/m3", "Pa s", "W/(m K)", "J/(kg K)", "m3/s", "m/s", "degC",
// and "K" for a temperature difference); each is also a unit
// `toModelUnit` accepts.
std::string_view modelUnitOf(Quantity quantity);
// Its name in messages: "length", "viscosity", "temperature difference", ...
std::string_view quantityName(Quantity quantity);

// A value converted to the model's unit of its quantity, or, without a value,
// why not: one line without the key or the place in the file, which the
// caller adds. Text of the input in it is made visible (`visibleText`).
struct UnitConversion {
    std::optional<double> value;
    std::string error;
};

// Converts `value` in `unit` (UTF-8, as UDUNITS-2 spells units; blanks around
// it ignored) to the model's unit of `quantity`. A temperature is absolute
// (140 degF is 60 degC); a temperature difference is a difference (9 degF is
// 5 K). Refuses an unknown unit, a unit of another quantity (including one
// that UDUNITS-2 would convert by its reciprocal, and a pure number for an
// angle), a unit that begins with a number, a value that is not finite and
// a result beyond the range of a double. A pure number takes "1" and the
// units that are numbers ("%", "ppm"). The unit database is read at the
// first call, once per process; calls may come from any thread.
UnitConversion toModelUnit(double value, std::string_view unit, Quantity quantity);

// The reverse: `value` in the model's unit of `quantity`, in `unit`, with the
// same refusals.
UnitConversion fromModelUnit(double value, std::string_view unit, Quantity quantity);

// A string value "<number> <unit>", split.
struct ValueWithUnit {
    std::string number;
    std::string unit;
};

// Splits "<number><blanks><unit>" (blanks: spaces and tabs; blanks around the
// whole text ignored) at the blanks after the number. The number is decimal:
// an optional sign, digits, an optional fraction (a point and digits), an
// optional exponent (e or E, an optional sign, digits), without digit
// separators; its text is given as it is, for the caller's own decimal
// conversion. Gives nothing when the text is not of that form or has no unit.
std::optional<ValueWithUnit> splitValueAndUnit(std::string_view text);

}  // namespace pelnar
