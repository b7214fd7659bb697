/*
 * Parses the values that a study's command line gives a key: one value, a comma list, a
 * START:STOP:COUNT range for a sweep, or a LO:HI range for the solver. Every single value passes
 * through studyValueOf. It takes a plain number as already being in the key's SI unit, and
 * otherwise it splits off a unit and converts by the key's quantity. Any mistake is thrown as a
 * StudyUsageError whose message starts with the key's path.
 */
#include "cli/study_values.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "io/number_text.h"
#include "runtime/visible_text.h"

namespace pelnar {

namespace {

[[noreturn]] void refuse(std::string message) { throw StudyUsageError{std::move(message)}; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> plainNumber(std::string_view text) {
    text = trimmed(text);
    // A leading '+' is dropped because from_chars refuses it; the first-character test then
    // rejects the "inf" and "nan" spellings that from_chars would otherwise accept.
    if (text.starts_with('+')) text.remove_prefix(1);
    const std::size_t first = text.starts_with('-') ? 1 : 0;
    if (text.size() <= first || !(isDigit(text[first]) || text[first] == '.')) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "5 mm" is not a plain number and studyValueOf sends it
    // to the unit path.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {

std::string shown(std::string_view typed) { return "\"" + visibleText(typed) + "\""; }

// A whole number of 32 bits.
bool isDegree(double value) {
    // The bounds are those of a 32-bit signed integer, and the trunc test rejects fractions: 3.0
    // passes, 2.5 fails.
    return value >= -2147483648.0 && value <= 2147483647.0 && std::trunc(value) == value;
}

TypedValue valueWithUnit(std::string_view text, const StudyKey& key) {
    const auto split = splitValueAndUnit(text);
    const std::optional<double> number = split ? plainNumber(split->number) : std::nullopt;
    if (!number) {
        refuse(key.path + ": " + shown(text) + " is not a number" +
               (key.quantity ? ", or a number and a unit (\"20 mm\")" : std::string()));
    }
    // A degree or a factor has no quantity, so any unit typed after its number is refused.
    if (!key.quantity) refuse(key.path + ": " + shown(text) + ": a " +
                              (key.kind == StudyKeyKind::Degree ? "degree" : "factor") + " takes no unit");
    const UnitConversion converted = toModelUnit(*number, split->unit, *key.quantity);
    if (!converted.value) refuse(key.path + ": " + converted.error);
    return {*converted.value, split->unit};
}

// Both ends of a range, apart, within half the range of a double, so that
// their difference is one.
void checkRangeEnds(const StudyKey& key, double low, double high) {
    // With both ends at most DBL_MAX/2 in size, stop - start is at most DBL_MAX, so the width that
    // rangeValues forms stays finite.
    if (std::abs(low) > DBL_MAX / 2 || std::abs(high) > DBL_MAX / 2) {
        refuse(key.path + ": a range's ends must lie within half the range of a number");
    }
}

// The value with the fewest significant digits within `near` of `value`: a
// range's point as 0.055 rather than 0.05499999999999999, the rounding of
// its arithmetic taken away.
double neatValue(double value, double near) {
    // Tries 1 to 16 significant digits, printing in scientific form with digits-1 after the point
    // and reading it back; the first that lands within near wins. 0.05499999999999999 at one digit
    // reads back as 0.05, too far, and at two digits as 0.055.
    for (int digits = 1; digits < 17; ++digits) {
        std::array<char, 40> text{};
        const auto written =
            std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific, digits - 1);
        double neat = 0.0;
        const auto read = std::from_chars(text.data(), written.ptr, neat);
        if (read.ec == std::errc{} && std::abs(neat - value) <= near) return neat;
    }
    // No shorter text comes near enough, so the value is kept as formed.
    return value;
}

std::vector<double> rangeValues(std::string_view typed, const StudyKey& key) {
    const auto first = typed.find(':');
    const auto second = typed.find(':', first + 1);
    // Exactly two colons are required; one or three are refused.
    if (second == std::string_view::npos || typed.find(':', second + 1) != std::string_view::npos) {
        refuse(key.path + ": " + shown(typed) + " is not a range START:STOP:COUNT");
    }
    // Each end is parsed like a single value, so each may carry its own unit, as in "10 mm:30
    // mm:3".
    const double start = studyValueOf(typed.substr(0, first), key).value;
    const double stop = studyValueOf(typed.substr(first + 1, second - first - 1), key).value;
    const std::string_view countText = trimmed(typed.substr(second + 1));
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(countText.data(), countText.data() + countText.size(), count);
    // A COUNT below 2 would make steps zero and divide by it below; from_chars for an unsigned
    // type refuses a sign.
    if (error != std::errc{} || end != countText.data() + countText.size() || count < 2 || count > mostStudyCases) {
        refuse(key.path + ": the COUNT of " + shown(typed) + " must be a whole number from 2 to " +
               std::to_string(mostStudyCases));
    }
    checkRangeEnds(key, start, stop);
    std::vector<double> values;
    const double width = stop - start;
    const auto steps = static_cast<double>(count - 1);
    // Within the rounding of the arithmetic that forms a point (about a unit
    // in the last place of the larger end), and far within a step: the
    // value snapped to is as near the exact point as the one formed.
    const double near = std::min(std::max(std::abs(start), std::abs(stop)) * 2 * DBL_EPSILON,
                                 std::abs(width / steps) * 1e-3);
    // The ends are pushed as typed rather than formed, so START and STOP appear exactly.
    values.push_back(start);
    for (std::size_t k = 1; k + 1 < count; ++k) {
        // Each inner point is start + width·k/steps: for 0:1:5 these are 0.25, 0.5 and 0.75.
        values.push_back(neatValue(start + width * (static_cast<double>(k) / steps), near));
    }
    values.push_back(stop);
    // Degrees are checked after forming because evenly spaced points between whole ends can fall
    // between integers: 1:2:3 gives 1.5.
    if (key.kind == StudyKeyKind::Degree) {
        for (const double value : values) {
            if (!isDegree(value)) refuse(key.path + ": " + shown(typed) + " gives " + shortestText(value) +
                                         ", not a whole number");
        }
    }
    return values;
}

}  // namespace

TypedValue studyValueOf(std::string_view typed, const StudyKey& key) {
    const std::string_view text = trimmed(typed);
    TypedValue value;
    // A plain number keeps an empty unit; only other text goes to the unit parser.
    if (const auto number = plainNumber(text)) {
        value.value = *number;
    } else {
        value = valueWithUnit(text, key);
    }
    if (key.kind == StudyKeyKind::Degree && !isDegree(value.value)) {
        refuse(key.path + ": " + shown(text) + " is not a whole number");
    }
    return value;
}

std::vector<double> studyValuesOf(std::string_view typed, const StudyKey& key) {
    if (trimmed(typed).empty()) refuse(key.path + ": no values after =");
    // Any colon makes the text a range, so a list item can never contain one.
    if (typed.find(':') != std::string_view::npos) return rangeValues(typed, key);
    std::vector<double> values;
    std::size_t at = 0;
    for (;;) {
        const auto comma = typed.find(',', at);
        // With no comma left, npos as the length takes the rest of the text.
        const std::string_view item = typed.substr(at, comma == std::string_view::npos ? comma : comma - at);
        // Empty items, as in "1,,2" or after a trailing comma, are refused rather than skipped.
        if (trimmed(item).empty()) refuse(key.path + ": an empty value in " + shown(typed));
        values.push_back(studyValueOf(item, key).value);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    // The cap is checked only after every item has parsed, so a bad value in a long list is
    // reported first.
    if (values.size() > mostStudyCases) refuse(key.path + ": more than " + std::to_string(mostStudyCases) + " values");
    return values;
}

StudyRange studyRangeOf(std::string_view typed, const StudyKey& key) {
    const auto colon = typed.find(':');
    if (colon == std::string_view::npos || typed.find(':', colon + 1) != std::string_view::npos) {
        refuse(key.path + ": " + shown(typed) + " is not a range LO:HI");
    }
    StudyRange range{studyValueOf(typed.substr(0, colon), key), studyValueOf(typed.substr(colon + 1), key)};
    checkRangeEnds(key, range.low.value, range.high.value);
    // Equal ends, as in 5:5, are refused along with reversed ones.
    if (!(range.low.value < range.high.value)) {
        refuse(key.path + ": the range " + shown(typed) + " must go from a lower to a higher value");
    }
    return range;
}

std::optional<double> inUnit(double value, const StudyKey& key, std::string_view unit) {
    // A degree or factor has no quantity, and an empty unit means the value was typed in SI; both
    // give none.
    if (!key.quantity || unit.empty()) return std::nullopt;
    return fromModelUnit(value, unit, *key.quantity).value;
}

}  // namespace pelnar
