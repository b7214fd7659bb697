#include "report/axis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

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

// mantissa × 10^exponent, correctly rounded; the exponent must lie within
// [lowestExponent, highestExponent] and the mantissa below 10.
double roundValue(int mantissa, int exponent) {
    char buffer[32];
    char* const limit = buffer + sizeof buffer;
    char* end = std::to_chars(buffer, limit - 1, mantissa).ptr;
    *end++ = 'e';
    end = std::to_chars(end, limit, exponent).ptr;
    double value = 0;
    std::from_chars(buffer, end, value);
    return value;
}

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
    std::int64_t first = 0;  // the ticks are first..last × size
    std::int64_t last = -1;
    std::int64_t count() const { return last - first + 1; }
};

// Quotients of tick positions stay far below this, as integers.
constexpr double largestTickIndex = 1e15;

std::optional<Step> stepOf(int mantissa, int exponent, double low, double high) {
    if (exponent < lowestExponent || exponent > highestExponent) return std::nullopt;
    Step step{mantissa, exponent, roundValue(mantissa, exponent)};
    // Checked by a division that cannot overflow, before the quotients.
    if (std::max(std::fabs(low), std::fabs(high)) / largestTickIndex > step.size) return std::nullopt;
    const double first = std::ceil(low / step.size);
    const double last = std::floor(high / step.size);
    step.first = static_cast<std::int64_t>(first);
    step.last = static_cast<std::int64_t>(last);
    return step;
}

// Five to eight ticks, as near six as can be; fewer ticks when equally near.
bool fitsBetter(const Step& candidate, const Step& best) {
    const auto badness = [](const Step& s) {
        const std::int64_t count = s.count();
        const std::int64_t distance = count > 6 ? count - 6 : 6 - count;
        return (count < 5 || count > 8 ? 100 : 0) + distance;
    };
    return badness(candidate) < badness(best);
}

std::optional<Step> chooseStep(double low, double high) {
    const double half = halfSpan(low, high);
    if (!(half > 0)) return std::nullopt;
    const int exponent = decimalExponent(half);
    std::optional<Step> best;
    // From the largest step down: about six ticks need a step near a third of
    // the half span.
    for (int e = exponent + 1; e >= exponent - 1; --e) {
        for (const int mantissa : {5, 2, 1}) {
            const auto candidate = stepOf(mantissa, e, low, high);
            if (candidate && (!best || fitsBetter(*candidate, *best))) best = candidate;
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

// The step's multiples on the axis; a multiple that would overflow is left out.
std::vector<AxisTick> ticksOf(const Step& step, double low, double high) {
    std::vector<AxisTick> ticks;
    const bool scientific = needsScientific(step);
    for (std::int64_t k = step.first; k <= step.last; ++k) {
        const auto index = static_cast<double>(k);
        const double magnitude = std::fabs(index);
        if (magnitude > 1 && step.size > largest / magnitude) continue;
        const double value = std::clamp(index * step.size, low, high);
        ticks.push_back({value, decimalLabel(k * step.mantissa, step.exponent, scientific)});
    }
    return ticks;
}

std::string shortestLabel(double value) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

Axis axisWithTicks(double low, double high) {
    Axis axis{low, high, {}};
    if (const auto step = chooseStep(low, high)) {
        axis.ticks = ticksOf(*step, low, high);
    } else {
        // Only a span too small for round decimal steps: name the ends.
        axis.ticks = {{low, shortestLabel(low)}, {high, shortestLabel(high)}};
    }
    return axis;
}

}  // namespace

Axis valueAxis(double lowest, double highest) {
    const double magnitude = std::max(std::fabs(lowest), std::fabs(highest));
    const double half = halfSpan(lowest, highest);
    if (half <= magnitude * flatRelativeSpan || half < negligible) {
        const double middle = lowest / 2 + highest / 2;
        const double tenth = std::fabs(middle) / 10;
        const double amount = tenth < negligible ? 1.0 : roundDown125(tenth);
        return axisWithTicks(saturatingSubtract(middle, amount), saturatingAdd(middle, amount));
    }
    const double pad = half / 10;
    return axisWithTicks(saturatingSubtract(lowest, pad), saturatingAdd(highest, pad));
}

Axis locationAxis(double end) { return axisWithTicks(0.0, end > 0 ? end : 1.0); }

double axisFraction(const Axis& axis, double value) {
    const double clamped = std::clamp(value, axis.low, axis.high);
    constexpr double roomy = largest / 4;
    if (std::fabs(axis.low) <= roomy && std::fabs(axis.high) <= roomy) {
        return (clamped - axis.low) / (axis.high - axis.low);
    }
    return (clamped / 2 - axis.low / 2) / halfSpan(axis.low, axis.high);
}

}  // namespace pelnar::report
