#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/run_state.h"

namespace pelnar::testing {

// The worked example's fluid, water, as its fluid record gives it.
inline ConveyedFluid workedExampleFluid() {
    ConveyedFluid water;
    water.density = 998.0F;
    water.viscosity = 0.001;
    water.conductivity = 0.6;
    water.specificHeat = 4180.0F;
    water.flowRate = 0.01F;
    return water;
}

// The worked example's medium, sea water, as its medium record gives it.
inline Fluid workedExampleMedium() {
    Fluid seawater;
    seawater.density = 1025.0F;
    seawater.viscosity = 0.00108;
    seawater.conductivity = 0.6;
    seawater.specificHeat = 3990.0F;
    return seawater;
}

// The worked example: water in a coated steel pipe laid in sea water.
inline const std::string workedExample =
    "1 0.1\n"
    "2 4.5E-5\n"
    "3 1000.0\n"
    "4 0.0\n"
    "5 10.0\n"
    "6 0\n"
    "7 0\n"
    "8 'Layers: name, conductivity, thickness'\n"
    "9 'Steel' 45.0 0.006\n"
    "10 'Coating' 0.25 0.02\n"
    "0\n"
    "12 'Water' 998.0 0.001 0.6 4180.0 0.01\n"
    "13 'Seawater' 1025.0 0.00108 0.6 3990.0\n"
    "14 'Inlet temperature'\n"
    "15 60.0\n"
    "16 'Ambient temperature: position, temperature'\n"
    "17 0.0 10.0\n"
    "18 500.0 10.0\n"
    "19 1000.0 10.0\n"
    "0 'Ambient velocity: position, velocity'\n"
    "21 0.0 0.5\n"
    "22 1000.0 0.5\n"
    "0\n";

// The lines of a text, each without its LF.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The worked example with lines (counted from 1) replaced; a replacement may
// hold several lines separated by LF.
inline std::string workedExampleWith(const std::vector<std::pair<int, std::string>>& changes) {
    std::string text;
    int number = 0;
    for (const auto& original : linesOf(workedExample)) {
        ++number;
        const std::string* replacement = &original;
        for (const auto& [line, changed] : changes) {
            if (line == number) replacement = &changed;
        }
        text += *replacement + "\n";
    }
    return text;
}

inline std::string workedExampleWith(int line, const std::string& replacement) {
    return workedExampleWith(std::vector<std::pair<int, std::string>>{{line, replacement}});
}

// The worked example without the given lines.
inline std::string workedExampleWithout(const std::vector<int>& removed) {
    std::string text;
    int number = 0;
    for (const auto& original : linesOf(workedExample)) {
        ++number;
        if (std::find(removed.begin(), removed.end(), number) == removed.end()) text += original + "\n";
    }
    return text;
}

}  // namespace pelnar::testing
