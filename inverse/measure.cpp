/*
 * Measures every cycle of a long flow segment by segment: each segment of kChunkSamples goes into
 * one reused cycle analysis, excitations are found on its derivative, and a cycle is measured only
 * when its excitation lies in the segment's own part, so overlapping segments neither repeat nor
 * miss a cycle.
 */
#include "inverse/measure.h"

#include "app/cycleanalysis.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace inverse {

std::vector<CycleRow> MeasureCycles(std::span<const double> flow, double rate,
                                    const TExcitationOptions& options) {
    std::vector<CycleRow> rows;
    constexpr int64_t kSegment = kChunkSamples;
    if (!(rate > 0) || !std::isfinite(rate) || !(options.f0min > 0))
        return rows;
    const auto overlap = 2 * static_cast<int64_t>(std::ceil(rate / options.f0min));
    // Segments overlap by two longest periods on each side; with 4 overlap below the segment, each
    // segment's own part [overlap, count - overlap) is nonempty and ends exactly where the next
    // segment's own part begins.
    if (4 * overlap >= kSegment)
        return rows;
    const auto n = static_cast<int64_t>(flow.size());
    const int64_t step = kSegment - 2 * overlap;
    const auto analysis = std::make_unique<TCycleAnalysis>();
    TCycleAnalysis& a = *analysis;
    a.samplerate = rate;
    for (int64_t start = 0;; start += step) {
        const int64_t count = std::min(kSegment, n - start);
        if (count <= 0)
            break;
        const bool last = start + count >= n;
        a.SetFlow(flow.subspan(static_cast<size_t>(start), static_cast<size_t>(count)),
                  [](double v) { return v; });
        a.segmentstart = static_cast<double>(start) / rate;
        const int64_t lo = start == 0 ? 0 : overlap;
        const int64_t hi = last ? count : count - overlap;
        const std::vector<int32_t> found = FindExcitations(
            std::span<const double>(a.deriv.data(), static_cast<size_t>(a.samplecount)), rate,
            options);
        for (const auto& [mdr, next] : CyclesBetween(found, 0, count - 1, rate, options)) {
            if (mdr < lo || mdr >= hi)
                continue;
            a.MarkCycle(mdr, next);
            a.MeasureValues();
            // A cycle whose period the analysis flags is left out of the rows.
            if (a.Marks().perioderror)
                continue;
            rows.push_back(
                {a.meastime, a.t0, a.ptp, a.mdr, a.aq, a.naq, a.h1h2, a.LogMeasurementLine()});
        }
        if (last)
            break;
    }
    return rows;
}

} // namespace inverse
