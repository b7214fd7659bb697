#pragma once

namespace pelnar::dd {

// A number held as the unevaluated sum hi + lo of two doubles, hi the sum
// rounded to a double, so |lo| is at most half an ulp of hi: about 106
// significant bits. Each operation is plain double arithmetic in a fixed
// order (the build contracts nothing into a fused multiply-add), so it gives
// the same bits on every machine and in every vector width, and each is
// always inlined, so that a vector body built for several widths compiles it
// with its own instructions. The error bounds are relative to the exact
// result, with u = 2^-53; operands beyond about 2^995 in magnitude, or whose
// low parts fall below the normal range, are outside them.
struct Pair {
    double hi;
    double lo;
};

// a + b exactly, for |a| >= |b| (or a = 0).
__attribute__((always_inline)) inline Pair fastTwoSum(double a, double b) {
    const double sum = a + b;
    return {sum, b - (sum - a)};
}

// a + b exactly, whatever their magnitudes.
__attribute__((always_inline)) inline Pair twoSum(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// a as two halves of 26 bits each, hi + lo = a exactly.
__attribute__((always_inline)) inline Pair split(double a) {
    constexpr double splitter = 134217729.0;  // 2^27 + 1
    const double scaled = splitter * a;
    const double hi = scaled - (scaled - a);
    return {hi, a - hi};
}

// a × b exactly.
__attribute__((always_inline)) inline Pair twoProduct(double a, double b) {
    const double product = a * b;
    const Pair x = split(a);
    const Pair y = split(b);
    return {product, ((x.hi * y.hi - product) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// x × y, within 4u² of the exact product.
__attribute__((always_inline)) inline Pair times(Pair x, Pair y) {
    const Pair product = twoProduct(x.hi, y.hi);
    return fastTwoSum(product.hi, product.lo + (x.hi * y.lo + x.lo * y.hi));
}

// x × y for a double y, within 3u² of the exact product.
__attribute__((always_inline)) inline Pair times(Pair x, double y) {
    const Pair product = twoProduct(x.hi, y);
    return fastTwoSum(product.hi, product.lo + x.lo * y);
}

// x + y where neither cancels the other (x.hi and y.hi of one sign, or y
// far below x), within 2u² of the exact sum.
__attribute__((always_inline)) inline Pair plus(Pair x, Pair y) {
    const Pair sum = twoSum(x.hi, y.hi);
    return fastTwoSum(sum.hi, sum.lo + (x.lo + y.lo));
}

// x - y as a double, where x and y agree to within a factor 2 (a Newton
// step's residual): the high parts' difference is exact, so the result is
// within u of the difference plus 2u² of |x| + |y|.
__attribute__((always_inline)) inline double residual(Pair x, Pair y) { return (x.hi - y.hi) + (x.lo - y.lo); }

}  // namespace pelnar::dd
