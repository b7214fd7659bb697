#include "cli/units.h"

#include <converter.h>
#include <udunits2.h>

#include <array>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/fault_trap.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

struct QuantityText {
    std::string_view name;
    std::string_view unit;  // as messages write it, and as UDUNITS-2 reads it
};

// By Quantity, in its order.
constexpr std::array<QuantityText, 12> quantityTexts = {{
    {"length", "m"},
    {"angle", "degree"},
    {"density", "kg/m3"},
    {"viscosity", "Pa s"},
    {"thermal conductivity", "W/(m K)"},
    {"specific heat capacity", "J/(kg K)"},
    {"volumetric flow rate", "m3/s"},
    {"velocity", "m/s"},
    {"temperature", "degC"},
    {"temperature difference", "K"},
    {"thermal expansion coefficient", "1/K"},
    {"pure number", "1"},
}};

const QuantityText& textOf(Quantity quantity) { return quantityTexts.at(static_cast<std::size_t>(quantity)); }

constexpr int trappedFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// UDUNITS-2 is not thread-safe (its parser and its status are global):
// every call into it holds this lock. Each also runs with the traps held, as
// the library may raise flags.
std::mutex& udunitsLock() {
    static std::mutex lock;
    return lock;
}

// UDUNITS-2's unit system, read from its XML database by the first
// conversion and freed when the process ends. Reading it takes about as long
// as a small run, which a case without units does not pay.
class UnitDatabase {
public:
    UnitDatabase(const UnitDatabase&) = delete;
    UnitDatabase& operator=(const UnitDatabase&) = delete;

    static const UnitDatabase& instance() {
        static const UnitDatabase database;
        return database;
    }

    const ut_system* system() const { return system_; }
    // Why there is no system.
    const std::string& failure() const { return failure_; }

private:
    UnitDatabase() {
        ut_status status = UT_SUCCESS;
        ut_status pathStatus = UT_SUCCESS;
        const char* path = nullptr;
        const std::lock_guard lock(udunitsLock());
        const bool raised = withTrapsHeld([&] {
            // Loading reports every definition that overrides another on
            // standard error; pelnar's console is its own.
            ut_set_error_message_handler(ut_ignore);
            system_ = ut_read_xml(nullptr);
            if (system_ == nullptr) {
                status = ut_get_status();
                path = ut_get_path_xml(nullptr, &pathStatus);
            } else if (std::fetestexcept(trappedFlags) != 0) {
                ut_free_system(system_);
                system_ = nullptr;
            }
        });
        if (system_ != nullptr) return;
        if (raised) {
            failure_ = "the unit database raised a floating-point exception as it was read";
            return;
        }
        failure_ = "cannot " + std::string(status == UT_PARSE ? "parse" : "open") + " the unit database " +
                   visibleText(path != nullptr ? path : "");
        if (pathStatus == UT_OPEN_ENV) failure_ += " (named by UDUNITS2_XML_PATH)";
    }

    ~UnitDatabase() {
        if (system_ == nullptr) return;
        const std::lock_guard lock(udunitsLock());
        withTrapsHeld([&] { ut_free_system(system_); });
    }

    ut_system* system_ = nullptr;
    std::string failure_;
};

struct UnitFree {
    void operator()(ut_unit* unit) const { ut_free(unit); }
};
using Unit = std::unique_ptr<ut_unit, UnitFree>;

struct ConverterFree {
    void operator()(cv_converter* converter) const { cv_free(converter); }
};
using Converter = std::unique_ptr<cv_converter, ConverterFree>;

// Whether a unit is a plain number: no basic unit at all, not even a
// dimensionless one such as the radian.
const ut_visitor plainNumberVisitor = {
    [](const ut_unit*, void*) { return UT_VISIT_ERROR; },
    [](const ut_unit*, int count, const ut_unit* const*, const int*, void*) {
        return count == 0 ? UT_SUCCESS : UT_VISIT_ERROR;
    },
    [](const ut_unit*, double, const ut_unit* underlying, double, void*) {
        return ut_accept_visitor(underlying, &plainNumberVisitor, nullptr);
    },
    [](const ut_unit*, const ut_unit*, double, void*) { return UT_VISIT_ERROR; },
    [](const ut_unit*, double, const ut_unit*, void*) { return UT_VISIT_ERROR; },
};

// Whether `given` measures what `model` does. ut_are_convertible is not
// enough: it converts a unit to its reciprocal's (1/m to m) and ignores
// dimensionless units (% or sr to degree). The quotient drops the units'
// origins, so a temperature in degF measures what one in degC does.
bool sameQuantity(const ut_unit* given, const ut_unit* model) {
    const Unit quotient(ut_divide(given, model));
    return quotient != nullptr && ut_accept_visitor(quotient.get(), &plainNumberVisitor, nullptr) == UT_SUCCESS;
}

// The unit of a difference of `unit`'s values: UDUNITS-2 drops a unit's
// origin in a product, so degC times one is K and degF is 5/9 K.
Unit differenceUnit(const ut_system* system, const ut_unit* unit) {
    const Unit one(ut_get_dimensionless_unit_one(system));
    return Unit(ut_multiply(unit, one.get()));
}

enum class Refusal { none, unknownUnit, unreadableUnit, otherQuantity, faultInUnit };

struct Converted {
    double value = 0.0;
    Refusal refusal = Refusal::none;
};

// All that UDUNITS-2 does for one conversion; runs with the traps held. A
// flag raised before the value is converted is the unit's (a factor beyond
// the range of a double); one raised by the conversion is the value's.
enum class Direction { toModel, fromModel };

Converted convertInUdunits(const ut_system* system, double value, const std::string& unit, Quantity quantity,
                           Direction direction) {
    Unit given(ut_parse(system, unit.c_str(), UT_UTF8));
    if (given == nullptr) return {0.0, ut_get_status() == UT_UNKNOWN ? Refusal::unknownUnit : Refusal::unreadableUnit};
    if (quantity == Quantity::TemperatureDifference) given = differenceUnit(system, given.get());
    const Unit model(ut_parse(system, std::string(textOf(quantity).unit).c_str(), UT_UTF8));
    if (given == nullptr || model == nullptr || !sameQuantity(given.get(), model.get())) {
        return {0.0, Refusal::otherQuantity};
    }
    const Converter converter(direction == Direction::toModel ? ut_get_converter(given.get(), model.get())
                                                              : ut_get_converter(model.get(), given.get()));
    if (converter == nullptr) return {0.0, Refusal::otherQuantity};
    if (std::fetestexcept(trappedFlags) != 0) return {0.0, Refusal::faultInUnit};
    return {cv_convert_double(converter.get(), value), Refusal::none};
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool beginsLikeNumber(std::string_view text) {
    const char first = text.front();
    return isDigit(first) || first == '+' || first == '-' || first == '.';
}

// UDUNITS-2 reads a leading number as a factor of the unit ("1 500 mm" would
// be 1 times "500 mm"), which in a case file is a number written in groups.
// A reciprocal, "1/K", is a unit.
bool beginsWithNumber(std::string_view unit) {
    if (unit.starts_with("1/") && unit.size() > 2 && !beginsLikeNumber(unit.substr(2))) return false;
    return beginsLikeNumber(unit);
}

std::string quoted(std::string_view text) { return '"' + visibleText(text) + '"'; }

// The shortest text that reads back as `value`; raises no flag.
std::string numberText(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

UnitConversion refused(std::string error) { return {std::nullopt, std::move(error)}; }

UnitConversion refusal(Refusal why, std::string_view unit, Quantity quantity) {
    const QuantityText& model = textOf(quantity);
    switch (why) {
    case Refusal::unknownUnit: return refused("unknown unit " + quoted(unit));
    case Refusal::unreadableUnit: return refused("cannot read unit " + quoted(unit));
    case Refusal::otherQuantity:
        return refused(quoted(unit) + " is not a unit of " + std::string(model.name) + " (" + std::string(model.unit) +
                       ")");
    case Refusal::faultInUnit:
        return refused(quoted(unit) + " cannot be converted to " + std::string(model.unit) +
                       ": its factor is beyond the range of a double");
    case Refusal::none: break;
    }
    return refused({});
}

// Number: sign? digits ('.' digits)? ([eE] sign? digits)?; gives its length,
// or 0 when the text does not begin with one.
std::size_t numberLength(std::string_view text) {
    std::size_t at = 0;
    const auto sign = [&] {
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    };
    const auto digits = [&] {
        const std::size_t first = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        return at > first;
    };
    sign();
    if (!digits()) return 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) return 0;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        sign();
        if (!digits()) return 0;
    }
    return at;
}

}  // namespace

std::string_view modelUnitOf(Quantity quantity) { return textOf(quantity).unit; }

std::string_view quantityName(Quantity quantity) { return textOf(quantity).name; }

namespace {

UnitConversion convert(double value, std::string_view unit, Quantity quantity, Direction direction) {
    unit = withoutBlanks(unit);
    if (unit.empty()) return refused("no unit");
    if (!std::isfinite(value)) return refused(numberText(value) + " is not a finite number");
    // A pure number's own unit is the one unit that is a number.
    if (quantity == Quantity::Fraction && unit == modelUnitOf(quantity)) return {value, {}};
    if (beginsWithNumber(unit)) return refused(quoted(unit) + " is not a unit: it begins with a number");
    // A C string would end at a NUL, and convert what comes before it.
    if (unit.find('\0') != std::string_view::npos) return refusal(Refusal::unreadableUnit, unit, quantity);

    const UnitDatabase& database = UnitDatabase::instance();
    if (database.system() == nullptr) return refused(database.failure());
    const std::string unitText(unit);
    Converted converted;
    bool raised = false;
    {
        const std::lock_guard lock(udunitsLock());
        raised = withTrapsHeld(
            [&] { converted = convertInUdunits(database.system(), value, unitText, quantity, direction); });
    }
    if (converted.refusal != Refusal::none) return refusal(converted.refusal, unit, quantity);
    if (raised || !std::isfinite(converted.value)) {
        return direction == Direction::toModel
                   ? refused(numberText(value) + " " + visibleText(unit) + " is beyond the range of a double in " +
                             std::string(modelUnitOf(quantity)))
                   : refused(numberText(value) + " " + std::string(modelUnitOf(quantity)) +
                             " is beyond the range of a double in " + visibleText(unit));
    }
    return {converted.value, {}};
}

}  // namespace

UnitConversion toModelUnit(double value, std::string_view unit, Quantity quantity) {
    return convert(value, unit, quantity, Direction::toModel);
}

UnitConversion fromModelUnit(double value, std::string_view unit, Quantity quantity) {
    return convert(value, unit, quantity, Direction::fromModel);
}

std::optional<ValueWithUnit> splitValueAndUnit(std::string_view text) {
    text = withoutBlanks(text);
    const std::size_t numberEnd = numberLength(text);
    if (numberEnd == 0 || numberEnd == text.size() || !isBlank(text[numberEnd])) return std::nullopt;
    // Blanks around the text are gone, so a unit follows the blanks.
    return ValueWithUnit{std::string(text.substr(0, numberEnd)), std::string(withoutBlanks(text.substr(numberEnd)))};
}

}  // namespace pelnar
