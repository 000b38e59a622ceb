// Every cycle of a whole flow, measured as the window measures a cycle dragged from one
// excitation to the next: the one place where the inverse-filtering tools call the
// excitation finder and the cycle measurement.
#pragma once

#include "app/excitations.h"

#include <span>
#include <string>
#include <vector>

namespace inverse {

struct CycleRow {
    double time = 0; // s: the cycle's MDR peak
    double t0 = 0, ptp = 0, mdr = 0, aq = 0, naq = 0, h1h2 = 0;
    std::string line; // the data log's row
};

// The cycles of `flow` (rate samples per second, time 0 at sample 0), in time order. The
// flow is cut into segments of the window's size that overlap by two of the longest
// periods on either side; each measures the cycles whose excitation lies in its own part.
std::vector<CycleRow> MeasureCycles(std::span<const double> flow, double rate,
                                    const TExcitationOptions& options = {});

} // namespace inverse
