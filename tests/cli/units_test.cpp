// Values with units converted to the model's, by UDUNITS-2: every spelling
// docs/units.md gives, what is refused and why, and the split of a string
// value into its number and its unit.
#include "cli/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "runtime/fault_trap.h"

namespace pelnar {
namespace {

using Q = Quantity;

// `value` moved by `steps` doubles up (or down, when negative).
double stepped(double value, int steps) {
    const double toward = steps > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    for (int i = 0; i != steps; i += steps > 0 ? 1 : -1) value = std::nextafter(value, toward);
    return value;
}

// Each spelling of docs/units.md against the exact value, rounded once to a
// double. UDUNITS-2 multiplies the factors of a unit's definition in doubles,
// so some results are a step or two away from it: `steps` says how far.
// The gallon (and the barrel, 42 gallons) are UDUNITS-2's: 3.785412 L, not
// the exact 3.785411784 L.
TEST(Units, EverySpellingOfTheDocsConvertsToTheModelUnit) {
    const struct {
        double value;
        const char* unit;
        Quantity quantity;
        double exact;
        int steps;
    } cases[] = {
        {1.0, "m", Q::Length, 1.0, 0},
        {100.0, "mm", Q::Length, 0.1, 0},
        {1.0, "cm", Q::Length, 0.01, 0},
        {1.0, "km", Q::Length, 1000.0, 0},
        {1.0, "\u00B5m", Q::Length, 1e-6, 0},  // MICRO SIGN
        {1.0, "\u03BCm", Q::Length, 1e-6, 0},  // GREEK SMALL LETTER MU
        {1.0, "um", Q::Length, 1e-6, 0},
        {1.0, "in", Q::Length, 0.0254, 1},
        {1.0, "inch", Q::Length, 0.0254, 1},
        {1.0, "ft", Q::Length, 0.3048, 0},
        {1.0, "foot", Q::Length, 0.3048, 0},
        {2.0, "feet", Q::Length, 0.6096, 0},
        {1.0, "yd", Q::Length, 0.9144, 1},
        {1.0, "mil", Q::Length, 2.54e-5, 0},

        {30.0, "degree", Q::Angle, 30.0, 0},
        {30.0, "degrees", Q::Angle, 30.0, 0},
        {30.0, "\u00B0", Q::Angle, 30.0, 0},
        {30.0, "arcdeg", Q::Angle, 30.0, 0},
        {1.0, "rad", Q::Angle, 57.29577951308232, 0},
        {30.0, "arcmin", Q::Angle, 0.5, 0},

        {1.0, "kg/m3", Q::Density, 1.0, 0},
        {1.0, "kg/m^3", Q::Density, 1.0, 0},
        {1.0, "kg m-3", Q::Density, 1.0, 0},
        {1.0, "g/cm3", Q::Density, 1000.0, -1},
        {1.0, "kg/L", Q::Density, 1000.0, -2},
        {1.0, "kg/l", Q::Density, 1000.0, -2},
        {1.0, "g/L", Q::Density, 1.0, 0},
        {1.0, "t/m3", Q::Density, 1000.0, 0},
        {1.0, "lb/ft3", Q::Density, 16.018463373960138, 0},
        {1.0, "lb/gallon", Q::Density, 119.82642047946167, 0},

        {1.0, "Pa s", Q::Viscosity, 1.0, 0},
        {1.0, "Pa.s", Q::Viscosity, 1.0, 0},
        {1.0, "Pa\u00B7s", Q::Viscosity, 1.0, 0},  // MIDDLE DOT
        {1.0, "Pa*s", Q::Viscosity, 1.0, 0},
        {1.2, "mPa s", Q::Viscosity, 0.0012, 0},
        {1.2, "mPa.s", Q::Viscosity, 0.0012, 0},
        {1.2, "mPa\u00B7s", Q::Viscosity, 0.0012, 0},
        {1.0, "kg/(m s)", Q::Viscosity, 1.0, 0},
        {1.0, "N s/m2", Q::Viscosity, 1.0, 0},
        {1.0, "poise", Q::Viscosity, 0.1, 0},
        {1.0, "cpoise", Q::Viscosity, 0.001, 0},
        {1.0, "centipoise", Q::Viscosity, 0.001, 0},
        {1.0, "lb/(ft s)", Q::Viscosity, 1.4881639435695537, 0},
        {1.0, "lb/(ft h)", Q::Viscosity, 0.00041337887321376497, 0},

        {1.0, "W/(m K)", Q::Conductivity, 1.0, 0},
        {1.0, "W/(m\u00B7K)", Q::Conductivity, 1.0, 0},
        {1.0, "W/(m.K)", Q::Conductivity, 1.0, 0},
        {1.0, "W/m/K", Q::Conductivity, 1.0, 0},
        {1.0, "W m-1 K-1", Q::Conductivity, 1.0, 0},
        {1.0, "W/(m degC)", Q::Conductivity, 1.0, 0},  // degC in a product is a difference
        {1.0, "mW/(m K)", Q::Conductivity, 0.001, 0},
        {1.0, "Btu/(h ft degF)", Q::Conductivity, 1.7307346663713912, -1},  // the IT Btu
        {1.0, "kcal/(h m K)", Q::Conductivity, 1.163, 0},

        {1.0, "J/(kg K)", Q::SpecificHeat, 1.0, 0},
        {4.18, "kJ/(kg K)", Q::SpecificHeat, 4180.0, 0},
        {4.18, "kJ/(kg\u00B7K)", Q::SpecificHeat, 4180.0, 0},
        {4.18, "kJ/kg/K", Q::SpecificHeat, 4180.0, 0},
        {4.18, "kJ/(kg degC)", Q::SpecificHeat, 4180.0, 0},
        {1.0, "J/(g K)", Q::SpecificHeat, 1000.0, 0},
        {1.0, "Btu/(lb degF)", Q::SpecificHeat, 4186.8, -1},
        {1.0, "kcal/(kg K)", Q::SpecificHeat, 4186.8, 0},
        {1.0, "cal/(g K)", Q::SpecificHeat, 4186.8, 0},

        {1.0, "m3/s", Q::FlowRate, 1.0, 0},
        {1.0, "m^3/s", Q::FlowRate, 1.0, 0},
        {36.0, "m3/h", Q::FlowRate, 0.01, 0},
        {36.0, "m\u00B3/h", Q::FlowRate, 0.01, 0},  // SUPERSCRIPT THREE
        {1.0, "m3/d", Q::FlowRate, 1.1574074074074073e-05, 0},
        {1.0, "L/s", Q::FlowRate, 0.001, 1},
        {1.0, "l/s", Q::FlowRate, 0.001, 1},
        {1.0, "L/min", Q::FlowRate, 1.6666666666666667e-05, 1},
        {1.0, "l/min", Q::FlowRate, 1.6666666666666667e-05, 1},
        {1.0, "L/h", Q::FlowRate, 2.7777777777777776e-07, 2},
        {1.0, "gallon/min", Q::FlowRate, 6.30902e-05, 1},
        {1.0, "US_liquid_gallon/min", Q::FlowRate, 6.30902e-05, 1},
        {1.0, "UK_liquid_gallon/min", Q::FlowRate, 7.576816666666667e-05, 0},
        {1.0, "bbl/d", Q::FlowRate, 1.8401308333333334e-06, -1},
        {1.0, "barrel/day", Q::FlowRate, 1.8401308333333334e-06, -1},
        {1.0, "ft3/min", Q::FlowRate, 0.0004719474432, 1},

        {1.0, "m/s", Q::Velocity, 1.0, 0},
        {1.0, "km/h", Q::Velocity, 0.2777777777777778, 0},
        {1.0, "ft/s", Q::Velocity, 0.3048, 0},
        {1.0, "ft/min", Q::Velocity, 0.00508, 0},
        {1.0, "knot", Q::Velocity, 0.5144444444444445, 0},
        {1.0, "kt", Q::Velocity, 0.5144444444444445, 0},
        {1.0, "mi/h", Q::Velocity, 0.44704, 0},

        // A reciprocal temperature is one of a difference: per degF is 1.8
        // times per K.
        {1.0, "1/K", Q::ExpansionCoefficient, 1.0, 0},
        {1.0, "K-1", Q::ExpansionCoefficient, 1.0, 0},
        {1.0, "1/degC", Q::ExpansionCoefficient, 1.0, 0},
        {1.0, "1/\u00B0C", Q::ExpansionCoefficient, 1.0, 0},
        {1.0, "1/degF", Q::ExpansionCoefficient, 1.8, -1},
        {1.0, "degF-1", Q::ExpansionCoefficient, 1.8, -1},
        {1.0, "ppm/K", Q::ExpansionCoefficient, 1e-6, 0},

        {90.0, "%", Q::Fraction, 0.9, 0},
        {90.0, "percent", Q::Fraction, 0.9, 0},
        {0.9, "1", Q::Fraction, 0.9, 0},
    };
    for (const auto& c : cases) {
        const UnitConversion got = toModelUnit(c.value, c.unit, c.quantity);
        ASSERT_TRUE(got.value.has_value()) << c.unit << ": " << got.error;
        EXPECT_EQ(*got.value, stepped(c.exact, c.steps)) << c.value << " " << c.unit;
        EXPECT_EQ(got.error, "") << c.unit;
    }
}

// The model's own unit of every quantity, as messages write it, is accepted
// and changes nothing; blanks around a unit do not count.
TEST(Units, TheModelUnitOfEveryQuantityIsItself) {
    for (int q = 0; q <= static_cast<int>(Q::Fraction); ++q) {
        const auto quantity = static_cast<Quantity>(q);
        const std::string unit(modelUnitOf(quantity));
        EXPECT_EQ(toModelUnit(-2.5, unit, quantity).value, -2.5) << unit;
        EXPECT_EQ(toModelUnit(-2.5, " \t" + unit + "  ", quantity).value, -2.5) << unit;
    }
}

// Temperatures are absolute, converted as UDUNITS-2 does: a scale and an
// offset in doubles, so that 140 degF is 60 degC and 43 femto-degrees.
TEST(Units, TemperaturesAreAbsolute) {
    const struct {
        double value;
        const char* unit;
        double degC;
    } cases[] = {
        {20.0, "degC", 20.0},
        {20.0, "\u00B0C", 20.0},  // DEGREE SIGN, C
        {20.0, "\u2103", 20.0},   // DEGREE CELSIUS
        {20.0, "celsius", 20.0},
        {300.0, "K", 26.850000000000023},  // 300 - 273.15 in doubles
        {0.0, "kelvin", -273.15},
        {140.0, "degF", 60.000000000000043},
        {140.0, "\u00B0F", 60.000000000000043},
        {140.0, "\u2109", 60.000000000000043},  // DEGREE FAHRENHEIT
        {140.0, "fahrenheit", 60.000000000000043},
        {32.0, "degF", 3.5527136788005009e-14},
        {212.0, "degF", 100.00000000000004},
        {-40.0, "degF", -39.999999999999964},
        {491.67, "degR", 5.6843418860808015e-14},
        {491.67, "\u00B0R", 5.6843418860808015e-14},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toModelUnit(c.value, c.unit, Q::Temperature).value, c.degC) << c.value << " " << c.unit;
    }
}

// A temperature difference drops the scale's origin: 9 degF is 5 K, not
// 260.37 K, and 5 degC is 5 K, not 278.15 K.
TEST(Units, TemperatureDifferencesAreDifferences) {
    const struct {
        double value;
        const char* unit;
        double kelvin;
    } cases[] = {
        {5.0, "K", 5.0},
        {5.0, "degC", 5.0},
        {5.0, "\u00B0C", 5.0},
        {9.0, "degF", 5.0},
        {9.0, "\u00B0F", 5.0},
        {9.0, "degR", 5.0},
        {-9.0, "degF", -5.0},
        {250.0, "mK", 0.25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toModelUnit(c.value, c.unit, Q::TemperatureDifference).value, c.kelvin) << c.value << " " << c.unit;
    }
}

// What is refused, with the message the caller puts after the key.
TEST(Units, RefusesWhatIsNoUnitOfTheQuantity) {
    const struct {
        double value;
        const char* unit;
        Quantity quantity;
        const char* error;
    } cases[] = {
        {1.0, "kJ/(kg K)", Q::Viscosity, "\"kJ/(kg K)\" is not a unit of viscosity (Pa s)"},
        {1.0, "kg/s", Q::FlowRate, "\"kg/s\" is not a unit of volumetric flow rate (m3/s)"},
        {1.0, "degC", Q::Length, "\"degC\" is not a unit of length (m)"},
        {1.0, "mm", Q::Temperature, "\"mm\" is not a unit of temperature (degC)"},
        {1.0, "kg/m3", Q::TemperatureDifference, "\"kg/m3\" is not a unit of temperature difference (K)"},
        // UDUNITS-2 spellings that mean something else than they seem to.
        {1.0, "gal/min", Q::FlowRate, "\"gal/min\" is not a unit of volumetric flow rate (m3/s)"},  // the galileo
        {1.0, "W/m K", Q::Conductivity, "\"W/m K\" is not a unit of thermal conductivity (W/(m K))"},  // W K/m
        {1.0, "mph", Q::Velocity, "\"mph\" is not a unit of velocity (m/s)"},                           // the milliphot
        {1.0, "cps", Q::Viscosity, "\"cps\" is not a unit of viscosity (Pa s)"},  // cycles per second
        // What UDUNITS-2 itself would convert: by the reciprocal, and any
        // dimensionless unit to an angle.
        {1.0, "m-1", Q::Length, "\"m-1\" is not a unit of length (m)"},
        {1.0, "s/m3", Q::FlowRate, "\"s/m3\" is not a unit of volumetric flow rate (m3/s)"},
        {1.0, "%", Q::Angle, "\"%\" is not a unit of angle (degree)"},
        {1.0, "sr", Q::Angle, "\"sr\" is not a unit of angle (degree)"},
        {1.0, "m/m", Q::Angle, "\"m/m\" is not a unit of angle (degree)"},
        {1.0, "s since 2000-01-01", Q::Temperature, "\"s since 2000-01-01\" is not a unit of temperature (degC)"},
        {1.0, "lg(re K)", Q::Temperature, "\"lg(re K)\" is not a unit of temperature (degC)"},
        {1.0, "cP", Q::Viscosity, "unknown unit \"cP\""},
        {1.0, "P", Q::Viscosity, "unknown unit \"P\""},
        {1.0, "gpm", Q::FlowRate, "unknown unit \"gpm\""},
        {1.0, "deg", Q::Angle, "unknown unit \"deg\""},
        {1.0, "kg//m3", Q::Density, "cannot read unit \"kg//m3\""},
        {1.0, "\x1b[2J", Q::Length, "cannot read unit \"\\x1b[2J\""},
        {1.0, "  ", Q::Length, "no unit"},
        // Digits grouped with blanks: "1 500 mm" would be 1 times 500 mm.
        {1.0, "500 mm", Q::Length, "\"500 mm\" is not a unit: it begins with a number"},
        {1.0, "-3 K", Q::TemperatureDifference, "\"-3 K\" is not a unit: it begins with a number"},
        {1.0, "1/2 in", Q::Length, "\"1/2 in\" is not a unit: it begins with a number"},
        {1.0, "K", Q::ExpansionCoefficient, "\"K\" is not a unit of thermal expansion coefficient (1/K)"},
        {1.0, "1/m", Q::ExpansionCoefficient, "\"1/m\" is not a unit of thermal expansion coefficient (1/K)"},
        {1.0, "rad", Q::Fraction, "\"rad\" is not a unit of pure number (1)"},
        {1.0, "m", Q::Fraction, "\"m\" is not a unit of pure number (1)"},
        {1e306, "km", Q::Length, "1e+306 km is beyond the range of a double in m"},
        {-1e306, "km", Q::Length, "-1e+306 km is beyond the range of a double in m"},
        {1e306, "m3/ms", Q::FlowRate, "1e+306 m3/ms is beyond the range of a double in m3/s"},
        {1.0, "Ym7/ym6", Q::Length, "\"Ym7/ym6\" cannot be converted to m: its factor is beyond the range of a double"},
        {std::numeric_limits<double>::infinity(), "mm", Q::Length, "inf is not a finite number"},
        {std::nan(""), "degC", Q::Temperature, "nan is not a finite number"},
    };
    for (const auto& c : cases) {
        const UnitConversion got = toModelUnit(c.value, c.unit, c.quantity);
        EXPECT_FALSE(got.value.has_value()) << c.unit << " gave " << got.value.value_or(0.0);
        EXPECT_EQ(got.error, c.error);
    }
    // A NUL ends no unit early: "mm" and what follows it are not millimetres.
    const UnitConversion nul = toModelUnit(1.0, std::string_view("mm\0junk", 7), Q::Length);
    EXPECT_FALSE(nul.value.has_value());
    EXPECT_EQ(nul.error, "cannot read unit \"mm\\x00junk\"");
}

TEST(Units, SplitsANumberFromItsUnit) {
    const struct {
        const char* text;
        const char* number;
        const char* unit;
    } cases[] = {
        {"100 mm", "100", "mm"},
        {"1.2 mPa s", "1.2", "mPa s"},
        {"4.18 kJ/(kg K)", "4.18", "kJ/(kg K)"},
        {"-40 degF", "-40", "degF"},
        {"+3.5e-2\tm3/h", "+3.5e-2", "m3/h"},
        {"1E3   kg/m3", "1E3", "kg/m3"},
        {"  0.0 \u00B0C  ", "0.0", "\u00B0C"},
        {"007 mm", "007", "mm"},
        // The unit is toModelUnit's to judge: this one begins with a number.
        {"1 000 mm", "1", "000 mm"},
    };
    for (const auto& c : cases) {
        const auto got = splitValueAndUnit(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(got->number, c.number) << c.text;
        EXPECT_EQ(got->unit, c.unit) << c.text;
    }
}

TEST(Units, SplitsNothingButANumberBlanksAndAUnit) {
    for (const char* text : {"", "  ", "100", "100  ", "mm", "100mm", "1e5mm", "1_000 mm", "1,5 mm", ".5 mm", "1. mm",
                             "1e mm", "1.5e+ mm", "- 5 mm", "+-5 mm", "0x10 mm", "inf K", "nan K", "1/2 in",
                             "\u00A0100 mm", "100\u00A0mm"}) {
        EXPECT_FALSE(splitValueAndUnit(text).has_value()) << text;
    }
}

// A fresh process (the database unread), with the program's traps on: the
// database is read and values converted, an overflow refused, without a
// SIGFPE, which would end the child with the MATH report and status 1.
TEST(UnitsDeathTest, ConvertsUnderTheProgramsTraps) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            enableArithmeticFaultStop();
            const bool right = toModelUnit(140.0, "degF", Q::Temperature).value == 60.000000000000043 &&
                               toModelUnit(9.0, "degF", Q::TemperatureDifference).value == 5.0 &&
                               toModelUnit(36.0, "m3/h", Q::FlowRate).value == 0.01 &&
                               !toModelUnit(1.0, "kg/s", Q::FlowRate).value &&
                               !toModelUnit(1e306, "km", Q::Length).value &&
                               !toModelUnit(1.0, "Ym7/ym6", Q::Length).value;
            std::_Exit(right ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(UnitsDeathTest, SaysWhichDatabaseCannotBeRead) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("UDUNITS2_XML_PATH", "no-such-units.xml", 1);
            const UnitConversion got = toModelUnit(1.0, "mm", Q::Length);
            std::fputs(got.error.c_str(), stderr);
            std::_Exit(got.value ? 2 : 0);
        },
        ::testing::ExitedWithCode(0),
        "^cannot open the unit database no-such-units.xml \\(named by UDUNITS2_XML_PATH\\)$");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace pelnar
