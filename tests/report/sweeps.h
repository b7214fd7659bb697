#pragma once

#include <optional>
#include <vector>

#include "report/sweep_plot.h"

namespace pelnar::testing {

// Insulation on the worked example's line, 0 to 60 mm thick: the water leaves
// warmer and gives the sea less heat the thicker it is; the 30 mm case failed.
inline std::vector<report::SweepPoint> insulationSweep() {
    constexpr std::optional<double> failed = std::nullopt;
    return {
        {0.00, 47.09, 108064.0}, {0.01, 57.30, 22622.0}, {0.02, 58.49, 12626.0}, {0.03, failed, failed},
        {0.04, 59.20, 6703.0},   {0.05, 59.35, 5429.0},  {0.06, 59.46, 4562.0},
    };
}

}  // namespace pelnar::testing
