/*
 * Tests the LF glottal pulse model and the example recording generated from it. The first two
 * tests build pulses with lf::MakePulse and check them against tabulated NAQ and OQ values,
 * against the constraints the pulse is solved for, and for how they scale with period and
 * amplitude. The third test opens the generated .smp file, checks its header items and sample
 * counts, and then walks the truth TSV row by row. In that walk it checks the NAQ, AQ and F0
 * identities and compares one cycle's flow peak with the flow channel.
 */
#include "examples/lfmodel.h"
#include "samplefile/smpfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Published behaviour of the LF model with Fant's Rd regressions (T0 = 1, Ee = 1).
TEST(LfModel, NaqAndOpenQuotientFollowRd) {
    struct Case {
        double rd, naq, oq;
    };
    // Expected NAQ and OQ at Rd 0.5, 1 and 2, with T0 = 1 and Ee = 1; the tolerances are 0.003 and
    // 0.01.
    for (const Case& c : {Case{0.5, 0.059, 0.47}, Case{1.0, 0.117, 0.65}, Case{2.0, 0.209, 0.78}}) {
        SCOPED_TRACE(c.rd);
        const lf::Pulse p = lf::MakePulse(c.rd, 1, 1);
        EXPECT_NEAR(p.naq(), c.naq, 0.003);
        EXPECT_NEAR(p.oq(), c.oq, 0.01);
        // The constraints the pulse was solved for.
        EXPECT_NEAR(p.derivative(p.te), -1, 1e-9);
        EXPECT_NEAR(p.flow(p.T0 - 1e-12), 0, 1e-9);
        // The return-phase relation: epsilon times ta equals 1 - exp(-epsilon (T0 - te)).
        EXPECT_NEAR(p.epsilon * p.ta, 1 - std::exp(-p.epsilon * (p.T0 - p.te)), 1e-12);
        // The flow is the derivative's integral, and its peak lies at tp.
        double sum = 0;
        // Midpoint rule over one period of length 1. The integral of the derivative is flow(T0) -
        // flow(0), so it must vanish.
        const int steps = 200000;
        for (int i = 0; i < steps; ++i)
            sum += p.derivative((i + 0.5) / steps) / steps;
        EXPECT_NEAR(sum, 0, 1e-6);
        EXPECT_GT(p.peak_flow(), p.flow(p.tp * 0.99));
        EXPECT_GT(p.peak_flow(), p.flow(p.tp * 1.01));
    }
}

TEST(LfModel, PulsesScaleWithPeriodAndAmplitude) {
    const lf::Pulse unit = lf::MakePulse(1.3, 1, 1);
    // NAQ has no unit, so it does not change. The peak flow scales with Ee * T0, which is 150 *
    // 0.008 = 1.2 times the unit pulse's peak.
    const lf::Pulse p = lf::MakePulse(1.3, 0.008, 150);
    EXPECT_NEAR(p.naq(), unit.naq(), 1e-9);
    EXPECT_NEAR(p.peak_flow(), unit.peak_flow() * 150 * 0.008, 1e-9);
    EXPECT_NEAR(p.derivative(p.te), -150, 1e-6);
}

// The recording the build made: its items, its size and its truth table.
TEST(ExampleRecording, HeaderSamplesAndTruthAgree) {
    TSMPfile file;
    ASSERT_TRUE(file.open_file(ORVIK_EXAMPLE_DIR "/glottal-demo.smp", true));
    EXPECT_EQ(file.get_item("nchans"), "2");
    EXPECT_EQ(file.get_item("sftot"), "44100");
    EXPECT_EQ(file.Unit(0), "l/s");
    EXPECT_EQ(file.Unit(1), "Pa");
    EXPECT_EQ(file.get_item("channel1"), "mic");
    // Two channels share sftot = 44100, so each runs at 22050 Hz, the rate the read below uses.
    // 66150 samples are then 3 s.
    EXPECT_EQ(file.SamplesPerChannel(0), 66150);
    EXPECT_EQ(file.SamplesPerChannel(1), 66150);

    std::ifstream truth(ORVIK_EXAMPLE_DIR "/glottal-demo.truth.tsv");
    std::string line;
    std::getline(truth, line);
    EXPECT_EQ(line, "te_s\tT0_s\tF0_Hz\tEe_l/s/s\tU0_l/s\tNAQ\tAQ_s\tOQ\tRd");
    int rows = 0;
    double minF0 = 1e9, maxF0 = 0, minRd = 1e9, maxRd = 0;
    while (std::getline(truth, line)) {
        std::istringstream fields(line);
        double te, T0, F0, Ee, U0, naq, aq, oq, rd;
        ASSERT_TRUE(fields >> te >> T0 >> F0 >> Ee >> U0 >> naq >> aq >> oq >> rd) << line;
        // NAQ = U0 / (Ee T0) and AQ = U0 / Ee, so NAQ = AQ / T0.
        EXPECT_NEAR(naq, U0 / (Ee * T0), 1e-6);
        EXPECT_NEAR(aq, U0 / Ee, 1e-9);
        EXPECT_NEAR(F0 * T0, 1, 1e-6);
        EXPECT_GT(U0, 0.2);
        EXPECT_LT(U0, 0.4);
        // The flow channel holds the pulse: its peak a little before te.
        if (rows == 100) {
            // Converts te to a sample index at 22050 Hz and steps 60 samples back, so the
            // 60-sample window ends at te and holds the flow maximum.
            const auto at = static_cast<std::int64_t>(te * 22050) - 60;
            const TSMPChunk& chunk = file.read_chunk(0, at);
            ASSERT_EQ(chunk.count, 16384);
            int peak = 0;
            for (int i = 0; i < 60; ++i)
                peak = std::max<int>(peak, chunk.samples[i]);
            // The codes carry 65536 per l/s; for example, U0 = 0.3 is a peak code near 19661.
            EXPECT_NEAR(peak / 65536.0, U0, 0.02);
        }
        minF0 = std::min(minF0, F0);
        maxF0 = std::max(maxF0, F0);
        minRd = std::min(minRd, rd);
        maxRd = std::max(maxRd, rd);
        ++rows;
    }
    // A 3 s recording with F0 swept from 100 to 220 Hz gives well over 300 cycles.
    EXPECT_GT(rows, 300);
    EXPECT_NEAR(minF0, 100, 2);
    EXPECT_NEAR(maxF0, 220, 2);
    EXPECT_NEAR(minRd, 0.8, 0.02);
    EXPECT_NEAR(maxRd, 2.0, 0.02);
}
