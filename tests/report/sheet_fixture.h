/*
 * Builds one CalculationSheet of fixed figures for the sheet tests: input lines, derived values,
 * results, five first-node rows, one last-node row, and an SVG plot rendered from a linear cooling
 * line at a constant ambient and coefficient.
 */
#pragma once

#include <string>
#include <vector>

#include "report/html_sheet.h"
#include "report/svg_plot.h"

namespace pelnar::testing {

// A calculation sheet of made-up figures in the worked example's shape, its
// plot drawn from a made-up cooling profile.
inline report::CalculationSheet madeUpSheet() {
    std::vector<double> fluid;
    // 60 − 0.0575·i falls linearly to 54.25 °C at node 100, the same value the outlet result and
    // the last-node row show.
    for (int i = 0; i <= 100; ++i) fluid.push_back(60.0 - 0.0575 * i);
    const std::vector<double> ambient(101, 10.0);
    const std::vector<double> coefficient(101, 5.0824);
    report::CalculationSheet sheet;
    sheet.title = "Water in Seawater";
    sheet.generator = "pelnar 1.0.0";
    sheet.inputPath = "examples/seawater-line/pelnarin.txt";
    // The note line carries a run of 160 characters, making it far longer than the other input
    // lines.
    sheet.input = {{1, "1 0.1", "bore (m)"},
                   {3, "3 1000.0", "pipe length (m)"},
                   {8, "8 'Layers: name, conductivity, thickness' " + std::string(160, 'x'), "a note"},
                   {12, "12 'Water' 998.0 0.001 0.6 4180.0 0.01", "fluid: water"}};
    sheet.derived = {{"Elements", "100", "pipe length / element length"},
                     {"Mass flow rate", "9.98 kg/s", "density × flow rate"}};
    sheet.results = {{"Mean coefficient", "5.082422 W/(m·K)", "mean over the nodes"},
                     {"Standard deviation", "2.164081E-06 W/(m·K)", ""},
                     {"Outlet temperature", "54.25 °C", "node 100"}};
    // An element length of 10 m over 100 elements gives a 1000 m location axis; no velocity is
    // passed.
    sheet.plotSvg = report::renderProfilePlot({fluid, ambient, coefficient, 10.0}, {"Water", "Seawater"});
    sheet.firstNodes.header = {"Node", "Location (m)", "Fluid (°C)"};
    for (int i = 0; i < 5; ++i) {
        // std::to_string prints six decimals, so the fluid column reads like 60.000000.
        sheet.firstNodes.rows.push_back({std::to_string(i), std::to_string(10 * i), std::to_string(fluid[i])});
    }
    sheet.lastNodes.rows = {{"100", "1000", "54.25"}};
    return sheet;
}

}  // namespace pelnar::testing
