// The extended model run as a process: still surroundings take a zero
// velocity that a flowing medium refuses, a buried pipe needs its cover, the
// surface temperature of every node satisfies its equation, and a viscosity
// that follows the temperature turns the regime where the fluid crosses the
// laminar limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"

namespace pelnar {
namespace {

using testing::ProcessResult;
using testing::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// A bare steel pipe of hot water, 60 m in elements of 0.5 m, at 20 degC all
// along; `surroundings` and `velocity` are the case's own tables.
std::string bareSteelPipe(const std::string& surroundings, const std::string& velocity) {
    return "inlet_temperature = 80.0\n"
           "[pipe]\nbore = 0.0525\nroughness = 4.5e-05\nlength = 60.0\nangle = 0.0\nelement_length = 0.5\n"
           "[[layers]]\nname = \"Steel\"\nconductivity = 45.0\nthickness = 0.0039\n"
           "[fluid]\nname = \"Hot water\"\ndensity = 971.8\nviscosity = 0.000355\nconductivity = 0.67\n"
           "specific_heat = 4197.0\nflow_rate = 0.0002\n" +
           surroundings +
           "[medium]\nname = \"Air\"\ndensity = 1.204\nviscosity = 1.825e-05\nconductivity = 0.02587\n"
           "specific_heat = 1006.0\nexpansion_coefficient = 0.00341122\n"
           "[ambient.temperature]\ndegree = 0\npoints = [[0.0, 20.0], [60.0, 20.0]]\n" +
           velocity;
}

const std::string zeroVelocity = "[ambient.velocity]\ndegree = 0\npoints = [[0.0, 0.0], [60.0, 0.0]]\n";
const std::string stillWithRadiation = "[surroundings]\nkind = \"still\"\nemissivity = 0.9\n";

ProcessResult runCase(const TempDir& dir, const std::string& text, const std::vector<std::string>& options = {}) {
    dir.write("case.toml", text);
    std::vector<std::string> arguments{"case.toml"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return testing::runProgram(testing::pelnarExecutable(), dir.path(), arguments);
}

TEST(ExtendedModel, StillSurroundingsTakeAZeroVelocityThatAFlowingMediumRefuses) {
    const TempDir dir;
    const ProcessResult still = runCase(dir, bareSteelPipe(stillWithRadiation, zeroVelocity));
    EXPECT_EQ(still.status, 0) << still.err;
    const std::string results = dir.read("case.pelnarout.txt");
    // Still surroundings may leave the velocity table out: the same run.
    const ProcessResult withoutTable = runCase(dir, bareSteelPipe(stillWithRadiation, ""));
    EXPECT_EQ(withoutTable.status, 0) << withoutTable.err;
    EXPECT_EQ(dir.read("case.pelnarout.txt"), results);

    const ProcessResult flowing = runCase(dir, bareSteelPipe("", zeroVelocity));
    EXPECT_EQ(flowing.status, 3);
    EXPECT_TRUE(contains(flowing.out + flowing.err, "Outer flow is stagnant and no forced convection"))
        << flowing.out << flowing.err;
}

TEST(ExtendedModel, ABuriedPipeNeedsACoverOfItsOuterRadius) {
    // The outer radius is 0.03015 m: a cover of exactly that needs the axis
    // 0.0603 m deep.
    const auto buried = [](const std::string& depth) {
        std::string text = bareSteelPipe(
            "[surroundings]\nkind = \"buried\"\ndepth = " + depth + "\nsoil_conductivity = 1.5\n", "");
        // A buried pipe has no medium around it.
        const auto medium = text.find("[medium]");
        const auto ambient = text.find("[ambient.temperature]");
        return text.erase(medium, ambient - medium);
    };
    const TempDir dir;
    const ProcessResult deep = runCase(dir, buried("0.9"));
    EXPECT_EQ(deep.status, 0) << deep.err;
    const ProcessResult shallow = runCase(dir, buried("0.06"));
    EXPECT_EQ(shallow.status, 3);
    EXPECT_TRUE(contains(shallow.out + shallow.err, "Buried pipe's cover thinner than its outer radius"))
        << shallow.out << shallow.err;
    const ProcessResult check = runCase(dir, buried("0.06"), {"--check"});
    EXPECT_TRUE(contains(check.out, "is thinner than the radius")) << check.out;
}

// The outer term of the bare pipe in still air at a surface temperature,
// formed here from the correlations as published: Churchill and Chu's
// natural convection, the still air's forced part of 0.3 by the cube rule,
// and the linearised radiation; the medium's properties in the precision the
// model keeps them.
double outerTermAt(double surface, double ambient) {
    const double diameter = 0.0525 + 2.0 * 0.0039;
    const double density = static_cast<double>(1.204F);
    const double viscosity = 1.825e-05;
    const double conductivity = 0.02587;
    const double prandtl =
        static_cast<double>(static_cast<float>(static_cast<double>(1006.0F) * viscosity / conductivity));
    const double grashof = 9.80665 * 0.00341122 * std::fabs(surface - ambient) * std::pow(diameter, 3.0) *
                           std::pow(density / viscosity, 2.0);
    const double rayleigh = grashof * prandtl;
    const double natural =
        std::pow(0.6 + 0.387 * std::pow(rayleigh, 1.0 / 6.0) / std::pow(1.0 + std::pow(0.559 / prandtl, 9.0 / 16.0), 8.0 / 27.0),
                 2.0);
    const double forced = static_cast<double>(0.3F);
    const double nusselt = std::cbrt(std::pow(forced, 3.0) + std::pow(natural, 3.0));
    const double s = surface + 273.15;
    const double a = ambient + 273.15;
    const double radiation = 0.9 * 5.670374419e-8 * (s * s + a * a) * (s + a);
    return 2.0 / ((nusselt * conductivity / diameter + radiation) * diameter);
}

TEST(ExtendedModel, TheSurfaceTemperatureSatisfiesItsEquationAtEveryNode) {
    const TempDir dir;
    const ProcessResult run = runCase(dir, bareSteelPipe(stillWithRadiation, zeroVelocity), {"--csv", "nodes.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> rows = split(dir.read("nodes.csv"), '\n');
    ASSERT_EQ(rows.size(), 123U);  // the header, 121 nodes, the empty end
    const double wallTerm = std::log((0.0525 + 2.0 * 0.0039) / 0.0525) / 45.0;
    for (std::size_t row = 1; row + 1 < rows.size(); ++row) {
        const std::vector<std::string> fields = split(rows[row], ',');
        ASSERT_EQ(fields.size(), 11U) << rows[row];
        const auto number = [&](std::size_t k) { return std::strtod(fields[k].c_str(), nullptr); };
        const double ambient = number(2);
        const double fluid = number(5);
        const double surface = number(7);
        // The sum of the node's terms, from the wall's term and its share.
        const double sum = wallTerm / number(9);
        const double outer = outerTermAt(surface, ambient);
        EXPECT_NEAR(surface, ambient + (fluid - ambient) * outer / sum, 1e-9) << "node " << fields[0];
        EXPECT_NEAR(number(10), outer / sum, 1e-12) << "node " << fields[0];
    }
}

// A stop of the inner flow partway along a line whose viscosity follows its
// temperature is shown with that node's figures: cold water warmed by hot
// surroundings until its Reynolds number leaves the turbulent correlation.
TEST(ExtendedModel, AnInnerFlowStopAlongTheLineShowsTheNodesFigures) {
    std::string text = bareSteelPipe("", "[ambient.velocity]\ndegree = 0\npoints = [[0.0, 2.0], [60.0, 2.0]]\n");
    text.replace(text.find("viscosity = 0.000355"), 20,
                 "viscosity_table = [[20.0, 0.001], [20.5, 0.00001]]");
    text.replace(text.find("flow_rate = 0.0002"), 18, "flow_rate = 0.05");
    text.replace(text.find("inlet_temperature = 80.0"), 24, "inlet_temperature = 20.0");
    text.replace(text.find("[[0.0, 20.0], [60.0, 20.0]]"), 27, "[[0.0, 400.0], [60.0, 400.0]]");
    const TempDir dir;
    const ProcessResult check = runCase(dir, text, {"--check"});
    EXPECT_EQ(check.status, 3) << check.out << check.err;
    EXPECT_TRUE(contains(check.out, "Inner flow is out of Nusselt Number valid range")) << check.out;
    // At the inlet the Reynolds number is about 1.2e6; where it stops, above 5e6.
    const auto at = check.out.find("because: inner Reynolds number ");
    ASSERT_NE(at, std::string::npos) << check.out;
    EXPECT_GT(std::strtod(check.out.c_str() + at + 31, nullptr), 5e6) << check.out;
}

// The viscosity of the fuel oil at a temperature, as the reference takes it:
// its logarithm linear in the temperature between the table's points.
double fuelOilViscosity(double temperature) {
    const double points[][2] = {{20.0, 0.3}, {40.0, 0.1}, {60.0, 0.04}, {80.0, 0.018}};
    for (std::size_t k = 0; k + 1 < std::size(points); ++k) {
        if (temperature > points[k + 1][0]) continue;
        const double fraction = (temperature - points[k][0]) / (points[k + 1][0] - points[k][0]);
        return std::exp(std::log(points[k][1]) + (std::log(points[k + 1][1]) - std::log(points[k][1])) * fraction);
    }
    return points[3][1];
}

TEST(ExtendedModel, TheRegimeTurnsLaminarWhereTheOilCrossesTheLimit) {
    const TempDir dir;
    const std::string oilLine = testing::readFile(std::string(PELNAR_SOURCE_DIR) +
                                                  "/validation/extended/oil-line-turning-laminar/case.toml");
    const ProcessResult run = runCase(dir, oilLine, {"--csv", "nodes.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ProcessResult check = runCase(dir, oilLine, {"--check"});
    ASSERT_EQ(check.status, 0) << check.err;
    EXPECT_TRUE(contains(check.out, "  regime: turbulent\n")) << check.out;
    EXPECT_TRUE(contains(check.out, "  regime, last node: laminar\n")) << check.out;
    const auto at = check.out.find("  regime changes: to laminar at node ");
    ASSERT_NE(at, std::string::npos) << check.out;
    const std::size_t node = std::strtoul(check.out.c_str() + at + 37, nullptr, 10);

    // The inner Reynolds number of 10.8 kg/s in the 0.2 m bore, from the
    // CSV's fluid temperatures: above the limit of 2300 at the node before,
    // at or below it from this node on.
    const std::vector<std::string> rows = split(dir.read("nodes.csv"), '\n');
    const auto reynoldsAt = [&](std::size_t n) {
        const double temperature = std::strtod(split(rows[n + 1], ',')[5].c_str(), nullptr);
        return 4.0 * 10.8 / (M_PI * 0.2 * fuelOilViscosity(temperature));
    };
    ASSERT_GT(node, 0U);
    EXPECT_GT(reynoldsAt(node - 1), 2300.0);
    EXPECT_LE(reynoldsAt(node), 2300.0);
}

}  // namespace
}  // namespace pelnar
