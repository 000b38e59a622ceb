// The measurement against the truth of the bundled example: LF pulses with known period,
// excitation and flow amplitude, read as the main window reads a segment.
#include "app/cycleanalysis.h"
#include "app/excitations.h"
#include "samplefile/smpfile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

struct Truth {
    double te, T0, F0, Ee, U0, naq;
};

std::vector<Truth> ReadTruth() {
    std::ifstream in(ORVIK_EXAMPLE_DIR "/glottal-demo.truth.tsv");
    std::string line;
    std::getline(in, line); // column names
    std::vector<Truth> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Truth t{};
        fields >> t.te >> t.T0 >> t.F0 >> t.Ee >> t.U0 >> t.naq;
        rows.push_back(t);
    }
    return rows;
}

TEST(ExampleMeasurement, CyclesMeasureAsTheirTruth) {
    TSMPfile file;
    ASSERT_TRUE(file.open_file(ORVIK_EXAMPLE_DIR "/glottal-demo.smp", true));
    const std::vector<Truth> truth = ReadTruth();
    ASSERT_GT(truth.size(), 100u);
    const double rate = 22050;
    const smp::Limits view = file.View(0), range = file.Range(0);

    for (std::size_t k = 5; k + 1 < truth.size(); k += 23) {
        const Truth& t = truth[k];
        SCOPED_TRACE(testing::Message() << "cycle " << k << " at " << t.te << " s");
        // A click 15 ms before the excitation, as a user would place it.
        const auto start = static_cast<std::int64_t>(std::floor((t.te - 0.015) * rate));
        const TSMPChunk& chunk = file.read_chunk(0, start);
        TCycleAnalysis a;
        a.samplerate = rate;
        a.segmentstart = start / rate;
        a.SetFlow(
            std::span<const int16_t>(chunk.samples).first(static_cast<std::size_t>(chunk.count)),
            [&](int16_t s) {
                return view.lo + (s - range.lo) * (view.hi - view.lo) / (range.hi - range.lo);
            });
        a.BeginPeriod();
        a.UseAutomaticLevels();
        a.SetPeriod(t.te - a.segmentstart, truth[k + 1].te - a.segmentstart);
        a.Measure("l/s");

        // The marks snap to local minima of the derivative; where the excitation is broad
        // (large Rd) the recording's noise can shift one by a sample or two.
        const double slack = 3 / rate;
        EXPECT_NEAR(a.meastime, t.te, slack);
        EXPECT_NEAR(a.t0, t.T0, slack);
        EXPECT_NEAR(a.f0, t.F0, t.F0 * slack / t.T0);
        // The backward difference of a sampled pulse misses some of a sharp excitation, and
        // the levels carry the recording's noise.
        EXPECT_NEAR(a.mdr, t.Ee, 0.12 * t.Ee);
        EXPECT_NEAR(a.ptp, t.U0, 0.02 * t.U0);
        EXPECT_NEAR(a.naq, t.naq, 0.15 * t.naq);
        EXPECT_FALSE(a.Marks().perioderror);
    }
}

// Every cycle of the recording is found, segment by segment as the window reads them:
// none missed, none extra, away from each segment's ends.
TEST(ExampleMeasurement, EveryExcitationIsFound) {
    TSMPfile file;
    ASSERT_TRUE(file.open_file(ORVIK_EXAMPLE_DIR "/glottal-demo.smp", true));
    const std::vector<Truth> truth = ReadTruth();
    const double rate = 22050;
    const smp::Limits view = file.View(0), range = file.Range(0);
    const double margin = 0.025 * rate;
    int checked = 0;
    for (std::int64_t start = 0; start < 3 * 22050; start += 8000) {
        const TSMPChunk& chunk = file.read_chunk(0, start);
        TCycleAnalysis a;
        a.samplerate = rate;
        a.SetFlow(
            std::span<const int16_t>(chunk.samples).first(static_cast<std::size_t>(chunk.count)),
            [&](int16_t s) {
                return view.lo + (s - range.lo) * (view.hi - view.lo) / (range.hi - range.lo);
            });
        const std::vector<int32_t> found = FindExcitations(
            std::span<const double>(a.deriv.data(), static_cast<std::size_t>(a.samplecount)), rate);
        std::vector<double> inside;
        for (const Truth& t : truth) {
            const double at = t.te * rate - static_cast<double>(start);
            if (at >= margin && at <= a.samplecount - margin)
                inside.push_back(at);
        }
        std::size_t matched = 0;
        for (int32_t index : found) {
            if (index < margin || index > a.samplecount - margin)
                continue;
            const bool near = std::any_of(inside.begin(), inside.end(), [&](double at) {
                return std::abs(index - at) <= 0.0003 * rate;
            });
            EXPECT_TRUE(near) << "extra at " << (start + index) / rate << " s";
            matched += near;
        }
        EXPECT_EQ(matched, inside.size()) << "segment from " << start / rate << " s";
        checked += static_cast<int>(inside.size());
    }
    EXPECT_GT(checked, 400);
}

} // namespace
