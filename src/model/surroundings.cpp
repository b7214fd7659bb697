/*
 * Forms once, from the surroundings and the medium, the terms that every node's outer term shares,
 * then gives a node's outer term at an assumed surface temperature. Where natural convection or
 * radiation make that term depend on the surface, it solves the surface temperature by a
 * bracketing root search. solveOuterSurface feeds outerTermAt through a residual and stops the run
 * when the bracket fails to narrow. A buried pipe gets one fixed shape-factor term and skips the
 * flow terms. Flowing surroundings keep the forced term alone.
 */
#include "model/surroundings.h"

#include <boost/math/tools/toms748_solve.hpp>

#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

#include "numeric/checked_math.h"
#include "runtime/catalogue.h"
#include "runtime/fault_trap.h"
#include "runtime/stop.h"

namespace pelnar {

namespace {

// Churchill and Chu's constants.
constexpr double naturalBase = 0.6;
constexpr double naturalFactor = 0.387;
constexpr double prandtlConstant = 0.559;

// The surface temperature solve ends when its bracket is this narrow,
// relative to the fluid's difference from the ambient (at least 1 K), or
// after this many evaluations.
constexpr double surfaceTolerance = 1e-13;
// The counter is handed to the solver by reference, and the solver overwrites it with the number
// of evaluations it used.
constexpr std::uintmax_t surfaceEvaluations = 200;

// For example, h = 10 W/(m2 K) on D = 0.2 m gives a term of 2 / (10 x 0.2) = 1.
double termOfCoefficient(double coefficient, double diameter) { return 2.0 / (coefficient * diameter); }

}  // namespace

SurroundingsTerms surroundingsTerms(const Surroundings& surroundings, double outerDiameter, const Fluid& medium,
                                    float outerPrandtl) {
    SurroundingsTerms terms;
    terms.kind = surroundings.kind;
    terms.emissivity = surroundings.emissivity;
    if (surroundings.kind == SurroundingsKind::Buried) {
        const double radius = outerDiameter / 2.0;
        // The cover, depth - radius, must be at least the radius, so the depth must be at least D.
        // This keeps acosh's argument 2z / D at 2 or more. For example, D = 0.4 with depth 0.3
        // leaves a cover of 0.1 < 0.2 and stops the run. The negated test also stops on a NaN
        // depth.
        if (!(surroundings.depth - radius >= radius)) stopWith(stops::shallowCover);
        terms.buriedTerm = std::acosh(2.0 * surroundings.depth / outerDiameter) / surroundings.soilConductivity;
        return terms;
    }
    // Flowing surroundings end here, with grashofFactor and naturalDenominator left at zero, which
    // outerTermAt never reads for them.
    terms.flow = outerFlowTerms(outerDiameter, medium, outerPrandtl);
    if (surroundings.kind == SurroundingsKind::Still || surroundings.kind == SurroundingsKind::Mixed) {
        const double ratio = terms.flow.density / terms.flow.viscosity;
        terms.grashofFactor = standardGravity * surroundings.expansionCoefficient * outerDiameter * outerDiameter *
                              outerDiameter * ratio * ratio;
        terms.naturalDenominator =
            std::pow(1.0 + std::pow(prandtlConstant / terms.flow.prandtl, 9.0 / 16.0), 8.0 / 27.0);
    }
    return terms;
}

bool dependsOnSurface(const SurroundingsTerms& terms) {
    return terms.kind == SurroundingsKind::Still || terms.kind == SurroundingsKind::Mixed || terms.emissivity > 0.0;
}

double naturalNusseltOf(const SurroundingsTerms& terms, double difference) {
    // The magnitude of the difference is taken, so a surface colder than the medium gives the same
    // Rayleigh number as one equally warmer.
    const double rayleigh = terms.grashofFactor * std::fabs(difference) * terms.flow.prandtl;
    const double root = naturalBase + naturalFactor * std::pow(rayleigh, 1.0 / 6.0) / terms.naturalDenominator;
    return root * root;
}

double radiationCoefficientOf(double emissivity, double surface, double ambient) {
    // In kelvin, (s^2 + a^2)(s + a) equals (s^4 - a^4) / (s - a). The coefficient times (s - a) is
    // therefore the full radiative flux. At s = a = 300 K it is emissivity x sigma x 4 x 300^3.
    const double s = surface + celsiusZero;
    const double a = ambient + celsiusZero;
    return emissivity * stefanBoltzmann * (s * s + a * a) * (s + a);
}

double outerTermAt(const SurroundingsTerms& terms, double forcedNusselt, double surface, double ambient) {
    if (terms.kind == SurroundingsKind::Buried) return terms.buriedTerm;
    double nusselt = forcedNusselt;
    if (terms.kind != SurroundingsKind::Flowing) {
        const double natural = naturalNusseltOf(terms, surface - ambient);
        // Cube rule: Nu = (Nu_forced^3 + Nu_natural^3)^(1/3).
        nusselt = std::cbrt(forcedNusselt * forcedNusselt * forcedNusselt + natural * natural * natural);
    }
    double coefficient = nusselt * terms.flow.conductivity / terms.flow.diameter;
    if (terms.emissivity > 0.0) coefficient += radiationCoefficientOf(terms.emissivity, surface, ambient);
    return termOfCoefficient(coefficient, terms.flow.diameter);
}

OuterSolution solveOuterSurface(const SurroundingsTerms& terms, double forcedNusselt, double fluid, double ambient,
                                double innerAndWall) {
    const auto termAt = [&](double surface) { return outerTermAt(terms, forcedNusselt, surface, ambient); };
    // With no surface dependence, or with the fluid at the ambient temperature (a zero-width
    // bracket), the term at the ambient temperature is the answer and no solve runs.
    if (!dependsOnSurface(terms) || fluid == ambient) {
        const double term = termAt(ambient);
        return {term, surfaceTemperatureOf(fluid, ambient, innerAndWall, term)};
    }
    // Zero where the surface the terms imply equals the surface assumed.
    const auto residual = [&](double surface) {
        return surface - surfaceTemperatureOf(fluid, ambient, innerAndWall, termAt(surface));
    };
    const double low = std::fmin(fluid, ambient);
    const double high = std::fmax(fluid, ambient);
    // For example, fluid 80 and ambient 20 give a width of 1e-13 x 60 = 6e-12 K. A difference
    // below 1 K still gets 1e-13.
    const double width = surfaceTolerance * std::fmax(1.0, high - low);
    std::uintmax_t evaluations = surfaceEvaluations;
    std::pair<double, double> bracket{low, high};
    // The library's interpolation may raise flags on its way; the terms are
    // formed again below with the traps on.
    withTrapsHeld([&] {
        try {
            bracket = boost::math::tools::toms748_solve(
                residual, low, high, residual(low), residual(high),
                [width](double a, double b) { return b - a <= width; }, evaluations);
        } catch (const std::exception&) {
            // No change of sign: terms that are not all positive. The
            // bracket stays whole, and the run stops below.
        }
    });
    const double surface = (bracket.first + bracket.second) / 2.0;
    // The run stops if the bracket is still wider than the tolerance, because the evaluation cap
    // was reached or the exception left it whole, or if its midpoint left [low, high]. The negated
    // tests also catch NaN.
    if (!(bracket.second - bracket.first <= width) || !(surface >= low && surface <= high)) {
        stopWith(stops::surfaceTemperature);
    }
    // The term is formed again at the final surface, outside the held traps.
    return {termAt(surface), surface};
}

}  // namespace pelnar
