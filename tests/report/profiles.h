#pragma once

#include <cmath>
#include <vector>

#include "report/svg_plot.h"

namespace pelnar::testing {

// A plot's input, kept alive for the spans.
struct Profile {
    std::vector<double> fluid;
    std::vector<double> ambient;
    std::vector<double> coefficient;
    std::vector<double> velocity;
    double elementLength = 1.0;
    report::ProfileSeries series() const { return {fluid, ambient, coefficient, elementLength, velocity}; }
};

// Hot water losing `drop` kelvin over 138 m of a river bed warmer at the
// banks (17 °C to 12 °C), the current rising from 0.17 to 1.33 m/s.
inline Profile riverCrossing(double drop, bool withVelocity) {
    Profile p;
    p.elementLength = 0.5;
    for (int i = 0; i <= 276; ++i) {
        const double x = i / 276.0;
        p.fluid.push_back(90.0 - drop * x);
        p.ambient.push_back(17.2 - 18.0 * x + 17.0 * x * x);
        p.coefficient.push_back(0.4768 - 0.0003 * std::exp(-4.0 * x));
        if (withVelocity) p.velocity.push_back(0.17 + 1.16 * x);
    }
    return p;
}

// A fluid falling from 60 °C by `drop` kelvin over 1000 m in an ambient of
// `ambient` °C, the coefficient the same at every node.
inline Profile cooling(double drop, double ambient) {
    Profile p;
    p.elementLength = 10.0;
    for (int i = 0; i <= 100; ++i) p.fluid.push_back(60.0 - drop * (1.0 - std::exp(-0.02 * i)) / (1.0 - std::exp(-2.0)));
    p.ambient.assign(101, ambient);
    p.coefficient.assign(101, 5.0824);
    return p;
}

}  // namespace pelnar::testing
