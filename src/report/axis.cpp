#include "report/axis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace pelnar::report {

namespace {

constexpr double largest = std::numeric_limits<double>::max();

// Below a millionth of the magnitude, differences are rounding of
// single-precision results, not a profile worth a full panel.
constexpr double flatRelativeSpan = 1e-6;
// Smaller spans or magnitudes are treated as zero: steps stay normal numbers
// and every quotient below stays far from overflow.
constexpr double negligible = 1e-270;
// Decimal exponents whose round values are normal doubles, read exactly.
constexpr int lowestExponent = -307;
constexpr int highestExponent = 307;

double saturatingAdd(double x, double amount) {  // amount >= 0
    return x > 0 && amount > largest - x ? largest : x + amount;
}

double saturatingSubtract(double x, double amount) { return -saturatingAdd(-x, amount); }

// Half the distance from low to high, without overflow.
double halfSpan(double low, double high) { return high / 2 - low / 2; }

// The decimal exponent of a positive finite value, from its shortest
// scientific form (to_chars raises no floating-point flag).
int decimalExponent(double positive, int* leadingDigit = nullptr) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, positive, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    if (leadingDigit != nullptr) *leadingDigit = text[0] - '0';
    const auto e = text.find('e');
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent[0] == '+') exponent.remove_prefix(1);
    int value = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
    return value;
}

// digits × 10^exponent, correctly rounded from its decimal text; nothing when
// it lies beyond the largest double (from_chars says so without a flag).
std::optional<double> decimalValue(std::int64_t digits, int exponent) {
    char buffer[48];
    char* const limit = buffer + sizeof buffer;
    char* end = std::to_chars(buffer, limit - 1, digits).ptr;
    *end++ = 'e';
    end = std::to_chars(end, limit, exponent).ptr;
    double value = 0;
    if (std::from_chars(buffer, end, value).ec != std::errc()) return std::nullopt;
    return value;
}

// mantissa × 10^exponent for a mantissa below 10 and an exponent within
// [lowestExponent, highestExponent]: always a normal double.
double roundValue(int mantissa, int exponent) { return decimalValue(mantissa, exponent).value_or(largest); }

// The largest 1, 2 or 5 × 10^k not above a positive normal value.
double roundDown125(double positive) {
    int leading = 1;
    const int exponent = decimalExponent(positive, &leading);
    return roundValue(leading >= 5 ? 5 : leading >= 2 ? 2 : 1, exponent);
}

struct Step {
    int mantissa = 1;
    int exponent = 0;
    double size = 1;
    std::int64_t first = 0;  // the ticks are first..last × mantissa × 10^exponent
    std::int64_t last = -1;
    std::int64_t count() const { return last - first + 1; }
    // The k-th multiple as the double nearest its decimal value, so that a tick
    // compares with the data as its label reads.
    std::optional<double> valueAt(std::int64_t k) const { return decimalValue(k * mantissa, exponent); }
};

// Quotients of tick positions stay far below this, as integers.
constexpr double largestTickIndex = 1e15;

// Which multiples of a step an axis takes: those on [low, high], or the
// fewest that enclose it.
enum class Fit { inside, enclosing };

// The quotients low / size and high / size are rounded and may miss a tick by
// one: the search starts a tick surely outside and settles within these steps.
constexpr std::int64_t settlingSteps = 4;

// The first multiple at or above `low` (inside) or the last at or below it
// (enclosing); nothing when that multiple is beyond the largest double.
std::optional<std::int64_t> firstTick(const Step& step, double low, Fit fit) {
    const auto below = static_cast<std::int64_t>(std::floor(low / step.size)) - 1;
    for (std::int64_t k = below; k < below + settlingSteps; ++k) {
        const auto value = step.valueAt(k);
        if (!value) continue;
        if (fit == Fit::inside && *value >= low) return k;
        const auto next = step.valueAt(k + 1);
        if (fit == Fit::enclosing && *value <= low && (!next || *next > low)) return k;
    }
    return std::nullopt;
}

// The last multiple at or below `high` (inside) or the first at or above it
// (enclosing).
std::optional<std::int64_t> lastTick(const Step& step, double high, Fit fit) {
    const auto above = static_cast<std::int64_t>(std::ceil(high / step.size)) + 1;
    for (std::int64_t k = above; k > above - settlingSteps; --k) {
        const auto value = step.valueAt(k);
        if (!value) continue;
        if (fit == Fit::inside && *value <= high) return k;
        const auto previous = step.valueAt(k - 1);
        if (fit == Fit::enclosing && *value >= high && (!previous || *previous < high)) return k;
    }
    return std::nullopt;
}

std::optional<Step> stepOf(int mantissa, int exponent, double low, double high, Fit fit) {
    if (exponent < lowestExponent || exponent > highestExponent) return std::nullopt;
    Step step{mantissa, exponent, roundValue(mantissa, exponent)};
    // Checked by a division that cannot overflow, before the quotients.
    if (std::max(std::fabs(low), std::fabs(high)) / largestTickIndex > step.size) return std::nullopt;
    const auto first = firstTick(step, low, fit);
    const auto last = lastTick(step, high, fit);
    if (!first || !last) return std::nullopt;
    step.first = *first;
    step.last = *last;
    return step;
}

// As near six ticks as can be, between `fewest` and `most`; fewer ticks when
// equally near.
std::int64_t badness(const Step& step, int most) {
    const std::int64_t fewest = std::clamp(most - 2, 2, 5);
    const std::int64_t target = std::min(6, most);
    const std::int64_t count = step.count();
    const std::int64_t distance = count > target ? count - target : target - count;
    return (count < fewest || count > most ? 100 : 0) + distance;
}

std::optional<Step> chooseStep(double low, double high, Fit fit, int most) {
    const double half = halfSpan(low, high);
    if (!(half > 0)) return std::nullopt;
    const int exponent = decimalExponent(half);
    std::optional<Step> best;
    // From the largest step down: about six ticks need a step near a third of
    // the half span.
    for (int e = exponent + 1; e >= exponent - 1; --e) {
        for (const int mantissa : {5, 2, 1}) {
            const auto candidate = stepOf(mantissa, e, low, high, fit);
            if (candidate && (!best || badness(*candidate, most) < badness(*best, most))) best = candidate;
        }
    }
    return best;
}

std::string digitsOf(std::uint64_t n) {
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, n);
    return std::string(buffer, written.ptr);
}

// n × 10^exponent written exactly: plainly with -exponent decimals (so that
// an axis's labels share theirs), or as d.ddde±k without trailing zeros.
std::string decimalLabel(std::int64_t n, int exponent, bool scientific) {
    const bool negative = n < 0;
    std::string digits = digitsOf(negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
    const std::string sign = negative ? "-" : "";
    if (scientific) {
        if (n == 0) return "0";
        while (digits.back() == '0') {
            digits.pop_back();
            ++exponent;
        }
        const int length = static_cast<int>(digits.size());
        std::string mantissa = digits.substr(0, 1);
        if (length > 1) mantissa += "." + digits.substr(1);
        char buffer[8];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, exponent + length - 1);
        return sign + mantissa + "e" + std::string(buffer, written.ptr);
    }
    if (exponent >= 0) {
        return n == 0 ? "0" : sign + digits + std::string(static_cast<std::size_t>(exponent), '0');
    }
    const auto decimals = static_cast<std::size_t>(-exponent);
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    const std::size_t point = digits.size() - decimals;
    return sign + digits.substr(0, point) + "." + digits.substr(point);
}

int decimalDigitCount(std::int64_t n) {
    int count = 1;
    for (std::uint64_t rest = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n); rest >= 10;
         rest /= 10) {
        ++count;
    }
    return count;
}

// Plain labels while they stay short: no value of ten million or more, no step
// below a millionth.
bool needsScientific(const Step& step) {
    const std::int64_t widest = std::max(step.first < 0 ? -step.first : step.first,
                                         step.last < 0 ? -step.last : step.last) *
                                step.mantissa;
    return step.exponent < -6 || step.exponent + decimalDigitCount(widest) - 1 > 6;
}

std::vector<AxisTick> ticksOf(const Step& step) {
    std::vector<AxisTick> ticks;
    const bool scientific = needsScientific(step);
    for (std::int64_t k = step.first; k <= step.last; ++k) {
        if (const auto value = step.valueAt(k)) {
            ticks.push_back({*value, decimalLabel(k * step.mantissa, step.exponent, scientific)});
        }
    }
    return ticks;
}

std::string shortestLabel(double value) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// An axis whose two ends are its ticks, each labelled with its own value.
Axis endsLabelled(double low, double high) { return {low, high, {{low, shortestLabel(low)}, {high, shortestLabel(high)}}}; }

// Data on an axis of round ticks that enclose it, the frame a twentieth of the
// ticks' span beyond the outer ones.
Axis enclosingAxis(double lowest, double highest, int mostTicks) {
    const auto step = chooseStep(lowest, highest, Fit::enclosing, mostTicks);
    if (!step) return endsLabelled(lowest, highest);
    std::vector<AxisTick> ticks = ticksOf(*step);
    if (ticks.size() < 2) return endsLabelled(lowest, highest);
    const double margin = halfSpan(ticks.front().value, ticks.back().value) / 10;
    const double low = saturatingSubtract(ticks.front().value, margin);
    const double high = saturatingAdd(ticks.back().value, margin);
    return {low, high, std::move(ticks)};
}

// Labels of the end hold fewer digits than this, as integers.
constexpr double largestEndDigits = 1e17;

// The end's label: with the ticks' decimals, or as many more as bring it
// within a millionth of the end, so that a length built from single-precision
// figures reads as typed (3.7, not 3.7000000551).
std::string endLabel(double end, const Step& step) {
    const bool scientific = needsScientific(step);
    for (int exponent = step.exponent; exponent >= std::max(step.exponent - 7, lowestExponent); --exponent) {
        const double unit = roundValue(1, exponent);
        if (end / largestEndDigits > unit) break;
        const auto digits = static_cast<std::int64_t>(std::round(end / unit));
        const auto value = decimalValue(digits, exponent);
        if (value && std::fabs(*value - end) <= end * flatRelativeSpan) return decimalLabel(digits, exponent, scientific);
    }
    return shortestLabel(end);
}

}  // namespace

bool isFlat(double lowest, double highest) {
    const double magnitude = std::max(std::fabs(lowest), std::fabs(highest));
    const double half = halfSpan(lowest, highest);
    return half <= magnitude * flatRelativeSpan || half < negligible;
}

Axis valueAxis(double lowest, double highest, int mostTicks) {
    mostTicks = std::clamp(mostTicks, 3, mostValueTicks);
    if (isFlat(lowest, highest)) {
        const double middle = lowest / 2 + highest / 2;
        const double tenth = std::fabs(middle) / 10;
        const double amount = tenth < negligible ? 1.0 : roundDown125(tenth);
        return enclosingAxis(saturatingSubtract(middle, amount), saturatingAdd(middle, amount), mostTicks);
    }
    return enclosingAxis(lowest, highest, mostTicks);
}

Axis locationAxis(double end) {
    const double high = end > 0 ? end : 1.0;
    const auto step = chooseStep(0.0, high, Fit::inside, mostValueTicks);
    if (!step || step->count() < 1) return endsLabelled(0.0, high);
    Axis axis{0.0, high, ticksOf(*step)};
    if (axis.ticks.back().value < high) {
        // Two labels closer than half a step would run into each other.
        if (axis.ticks.size() > 1 && high - axis.ticks.back().value < step->size / 2) axis.ticks.pop_back();
        axis.ticks.push_back({high, endLabel(high, *step)});
    }
    return axis;
}

double axisFraction(const Axis& axis, double value) {
    const double clamped = std::clamp(value, axis.low, axis.high);
    constexpr double roomy = largest / 4;
    if (std::fabs(axis.low) <= roomy && std::fabs(axis.high) <= roomy) {
        return (clamped - axis.low) / (axis.high - axis.low);
    }
    return (clamped / 2 - axis.low / 2) / halfSpan(axis.low, axis.high);
}

}  // namespace pelnar::report
