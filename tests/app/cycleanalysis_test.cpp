/*
 * Checks TCycleAnalysis against hand-worked numbers. A fixture segment with known flow extremes
 * and derivative peaks is marked in the order a period drag uses: begin a period, automatic
 * levels, set the period, measure. The resulting values, status texts and log rows are then
 * compared. Free-standing tests cover snapping a time to a derivative minimum, SetFlow's
 * derivative and zero fill, overflowing slopes, the level scans and the startup state. Each test
 * fixes the decimal separator, so the texts can be compared exactly.
 */
#include "app/cycleanalysis.h"
#include "tests/testsupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

const std::string kUnit = "l/s";
const std::string kClosedPhaseHint = "Click and drag in the upper panel to mark the closed phase";
const std::string kPeriodError =
    "Select a MDR peak further to the right to allow a full period before it!";

// H1/H2 of a stretch, computed independently of the program's routines.
double ReferenceH1H2(const double* x, int n) {
    // Sums the first and second DFT bins over the n samples in long double and gives the ratio of
    // their magnitudes in dB; with n = 1 both sums equal x[0], which gives 0 dB.
    std::complex<long double> s1, s2;
    for (int i = 0; i < n; ++i) {
        s1 += std::polar<long double>(x[i], 2 * M_PIl * i / n);
        s2 += std::polar<long double>(x[i], 4 * M_PIl * i / n);
    }
    return static_cast<double>(20 * std::log10(std::abs(s1 / s2)));
}

// A segment at 10000 Hz whose derivative has sharp negative peaks at 300 and 400, with
// the flow's maximum (0.8) before the first peak and its minimum (0.1) after it.
class WorkedExample : public ::testing::Test {
protected:
    void SetUp() override {
        a.samplerate = 10000;
        a.segmentstart = 1.2;
        a.samplecount = 1000;
        for (int i = 0; i < 1000; ++i)
            a.flow[i] = 0.4 + 0.01 * std::sin(i * 0.37);
        a.flow[250] = 0.8;
        a.flow[350] = 0.1;
        a.deriv.fill(0);
        a.deriv[300] = -500;
        a.deriv[400] = -500;
    }
    void MarkPeriod(double left, double right) {
        // Automatic levels come back with every period mark, which
        // LevelsByHandStayUntilTheNextPeriodDrag relies on.
        a.BeginPeriod();
        a.UseAutomaticLevels();
        a.SetPeriod(left, right);
        a.Measure(kUnit);
    }
    TCycleAnalysis a;
    DecimalSeparatorScope dot{'.'};
};

TEST_F(WorkedExample, GivesTheStatusTexts) {
    // Both times snap to the derivative peaks at 300 and 400; the period before the MDR peak
    // starts at 300 - 100 = 200, so T0 = 100 / 10000 s = 10 ms, F0 = 100 Hz and the time is 1.2 +
    // 0.03 = 1.23 s.
    MarkPeriod(0.0300, 0.0400);
    // Given in reversed order, the closed phase still spans 30 samples: TC = 3 ms, CQ = 3 / 10 =
    // 30 %, OQ = 70 %.
    a.SetClosedPhase(0.0392, 0.0362);
    a.Measure(kUnit);
    EXPECT_EQ(a.Marks().mdrindex, 300);
    EXPECT_EQ(a.Marks().periodendindex, 400);
    EXPECT_EQ(a.Marks().periodstartindex, 200);
    EXPECT_DOUBLE_EQ(a.t0, 0.01);
    EXPECT_DOUBLE_EQ(a.f0, 100);
    EXPECT_DOUBLE_EQ(a.meastime, 1.23);
    // ptp = 0.8 - 0.1; AQ = ptp / MDR = 0.7 / 500 s = 1.4 ms, and NAQ = AQ / T0 = 1.4 / 10 = 0.14.
    EXPECT_DOUBLE_EQ(a.ptp, 0.7);
    // H1/H2 is taken from the MDR peak at 300 through 400 with both ends included, which is 101
    // samples.
    EXPECT_NEAR(a.h1h2, ReferenceH1H2(&a.flow[300], 101), 1e-9);
    // 100 Hz lies 35 cents above G2, which is about 98 Hz.
    EXPECT_EQ(a.status1, "T=1.23000 s, F0=100 Hz (G2 +35 cent), Min=0.1 l/s, Max=0.8 l/s");
    EXPECT_EQ(a.status2, "T0=10 ms, ptp=0.7 l/s, MDR=500 l/s/s, AQ=1.4 ms, NAQ=0.14, H1/H2=" +
                             FloatToSigStr(4, a.h1h2) + " dB");
    EXPECT_EQ(a.status3, "TC=3 ms, CQ=30 %, OQ=70 %");
}

TEST_F(WorkedExample, LogLines) {
    MarkPeriod(0.0300, 0.0400);
    EXPECT_EQ(TCycleAnalysis::LogHeaderLine("l/s"),
              "Time [s]\tT0 [ms]\tF0 [Hz]\tNote\tptp [l/s]\tmin [l/s]\tmax [l/s]\t"
              "MDR [l/s/s]\tAQ [ms]\tNAQ\tH1/H2\tTC [ms]\tCQ\tOQ\t");
    // Without a closed phase: TC 0, CQ 0, OQ 1.
    EXPECT_EQ(a.LogMeasurementLine(),
              "1.23000\t10\t100\tG2 +35 cent\t0.7\t0.1\t0.8\t500\t1.4\t0.14\t" +
                  FloatToSigStr(4, a.h1h2) + "\t0\t0\t1\t");
    a.SetClosedPhase(0.0362, 0.0392);
    a.Measure(kUnit);
    const std::string row = a.LogMeasurementLine();
    // The log row gives CQ and OQ as fractions (0.3, 0.7), where status3 gives percent; 14 tabs
    // mean each of the 14 columns ends in one.
    EXPECT_EQ(row.substr(row.size() - 11), "\t3\t0.3\t0.7\t");
    EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 14);
}

TEST_F(WorkedExample, LocaleSeparatorInTheTexts) {
    // This scope takes over from the fixture's dot separator for the rest of the test.
    DecimalSeparatorScope comma(',');
    MarkPeriod(0.0300, 0.0400);
    EXPECT_EQ(a.status1.substr(0, 12), "T=1,23000 s,");
    EXPECT_NE(a.status2.find("ptp=0,7 l/s"), std::string::npos);
}

TEST_F(WorkedExample, BothEndsOnTheSameMinimum) {
    // Both times snap to the same derivative minimum at 300, so the period has no length: T0, F0
    // and NAQ come out 0, and F0 is shown with no note.
    MarkPeriod(0.0299, 0.0301);
    a.SetClosedPhase(0.01, 0.02);
    a.Measure(kUnit);
    EXPECT_EQ(a.t0, 0);
    EXPECT_EQ(a.f0, 0);
    EXPECT_EQ(a.naq, 0);
    EXPECT_EQ(a.cq, 0);
    EXPECT_EQ(a.h1h2, 0); // one sample: both harmonics equal
    EXPECT_NE(a.status1.find("F0=0 Hz (-)"), std::string::npos) << a.status1;
    EXPECT_NE(a.status2.find("NAQ=0,"), std::string::npos) << a.status2;
    EXPECT_EQ(a.status3, kClosedPhaseHint);
}

TEST_F(WorkedExample, FlatDerivativeShowsZeroMdr) {
    // With no negative peak the MDR is 0, and AQ and NAQ, which divide by it, are shown as 0.
    a.deriv.fill(0);
    MarkPeriod(0.0300, 0.0400);
    EXPECT_EQ(a.mdr, 0);
    EXPECT_EQ(a.aq, 0);
    EXPECT_EQ(a.naq, 0);
    EXPECT_NE(a.status2.find("MDR=0 l/s/s, AQ=0 ms, NAQ=0,"), std::string::npos) << a.status2;
}

TEST_F(WorkedExample, ClosedPhaseBeforeAndAfterTheFirstPeriod) {
    // A closed phase set before any period is kept: the hint shows until a period is marked, and
    // then these same times are measured.
    a.SetClosedPhase(0.0362, 0.0392);
    a.Measure(kUnit);
    EXPECT_EQ(a.status3, kClosedPhaseHint);
    MarkPeriod(0.0300, 0.0400);
    EXPECT_EQ(a.status3, "TC=3 ms, CQ=30 %, OQ=70 %");
}

TEST_F(WorkedExample, PeriodBeforeTheSegmentStart) {
    // Peaks at 50 and 180 give a 130-sample period, so the period before it starts at 50 - 130 =
    // -80, outside the segment; this sets perioderror and replaces status2, while status1 is still
    // filled.
    a.deriv.fill(0);
    a.deriv[50] = -500;
    a.deriv[180] = -500;
    a.flow[0] = 0.9; // inside 0 .. 50: found
    a.flow[250] = 2; // after the MDR peak: not a maximum candidate
    MarkPeriod(0.0050, 0.0180);
    EXPECT_EQ(a.Marks().periodstartindex, -80);
    EXPECT_TRUE(a.Marks().perioderror);
    EXPECT_EQ(a.Marks().flowmax, 0.9);
    EXPECT_EQ(a.status2, kPeriodError);
    EXPECT_EQ(a.status1.substr(0, 2), "T=");
}

TEST_F(WorkedExample, LevelsByHandStayUntilTheNextPeriodDrag) {
    MarkPeriod(0.0300, 0.0400);
    // Levels set by hand turn automatic levels off, and ptp and AQ are computed from them: 0.9 -
    // 0.2 = 0.7 and 0.7 / 500 s.
    a.SetLevels(0.9, 0.2);
    a.SetClosedPhase(0.0362, 0.0392);
    a.Measure(kUnit);
    EXPECT_FALSE(a.Marks().autolevels);
    EXPECT_EQ(a.Marks().flowmin, 0.2);
    EXPECT_EQ(a.Marks().flowmax, 0.9);
    EXPECT_DOUBLE_EQ(a.ptp, 0.7);
    EXPECT_DOUBLE_EQ(a.aq, 0.7 / 500);
    // The next period mark brings automatic levels back, so the maximum is 0.8 again.
    MarkPeriod(0.0300, 0.0400);
    EXPECT_TRUE(a.Marks().autolevels);
    EXPECT_EQ(a.Marks().flowmax, 0.8);
}

TEST(SnapToDerivativeMinimum, WalksLeftFirstThenRight) {
    TCycleAnalysis a;
    a.samplerate = 1000;
    // At 1000 Hz a time t maps to sample t * 1000. As the cases show, the walk moves left while
    // the neighbour is strictly lower, and otherwise right while strictly lower; an equal
    // neighbour on both sides stops it, as at 5.
    const std::vector<double> d = {0, -1, -3, -2, -1, -1, -1, -6, -5, 0};
    a.samplecount = static_cast<int32_t>(d.size());
    std::copy(d.begin(), d.end(), a.deriv.begin());
    const std::pair<double, int32_t> cases[] = {
        {0.003, 2},  // downhill to the left
        {0.004, 2},  // still downhill to the left
        {0.005, 5},  // plateau: stays
        {0.006, 7},  // left is higher: downhill to the right
        {0.0085, 7}, // 8.5 rounds to 8 (ties to even), then left
        {-5.0, 2},   // before the segment: from its first sample, then downhill
        {100.0, 7},  // past the end: from its last sample
        {std::numeric_limits<double>::quiet_NaN(), 2},
        {1e300, 7},
    };
    for (const auto& [t, index] : cases)
        EXPECT_EQ(a.SnapToDerivativeMinimum(t), index) << t;
    // An empty segment gives index 0.
    a.samplecount = 0;
    EXPECT_EQ(a.SnapToDerivativeMinimum(0.004), 0);
}

TEST(SetFlow, FormsTheDerivativeAndZeroesTheRest) {
    TCycleAnalysis a;
    a.samplerate = 8000;
    // Filling with 7 first shows that SetFlow clears every sample past the new count.
    a.flow.fill(7);
    a.deriv.fill(7);
    // Scaled by 1/32768 these are 0.5, 0.25 and 32767/32768; deriv[1] = (0.25 - 0.5) * 8000 =
    // -2000, and deriv[0] is 0 because no sample precedes it.
    const int16_t samples[] = {16384, 8192, 32767};
    a.SetFlow(std::span<const int16_t>(samples), [](int16_t s) { return s / 32768.0; });
    EXPECT_EQ(a.samplecount, 3);
    EXPECT_EQ(a.deriv[0], 0);
    EXPECT_EQ(a.deriv[1], -2000);
    EXPECT_EQ(a.deriv[2], (32767 - 8192) / 32768.0 * 8000);
    for (std::size_t i = 3; i < a.flow.size(); ++i)
        ASSERT_TRUE(a.flow[i] == 0 && a.deriv[i] == 0) << i;
    a.SetFlow(std::span<const int16_t>(), [](int16_t s) { return s / 32768.0; });
    EXPECT_EQ(a.samplecount, 0);
    EXPECT_EQ(a.flow[0], 0);
}

TEST(SetFlow, ADerivativeThatOverflowsIsZero) {
    TCycleAnalysis a;
    a.samplerate = 44100;
    // 1e308 - (-1e308) overflows to infinity, so deriv[1] is stored as 0; deriv[2] is a zero
    // difference.
    const double flow[] = {-1e308, 1e308, 1e308, 0};
    a.SetFlow(std::span<const double>(flow), [](double v) { return v; });
    EXPECT_EQ(a.deriv[1], 0);
    EXPECT_EQ(a.deriv[2], 0);
    EXPECT_EQ(a.deriv[3], 0); // -1e308 * 44100 overflows too
    EXPECT_EQ(a.Slope(1), 0);
    a.SetPeriod(0, 3 / 44100.0);
    a.Measure("l/s");
    EXPECT_EQ(a.status2.find("INF"), std::string::npos) << a.status2;
}

// The levels' scans include both ends: on a falling baseline the minimum is the last
// sample of the period, the maximum the first sample of the period before.
TEST(Measure, LevelsScanTheWholePeriods) {
    TCycleAnalysis a;
    a.samplerate = 1000;
    a.samplecount = 100;
    for (int i = 0; i < 100; ++i)
        a.flow[i] = 1.0 - 0.01 * i;
    TCycleMarks marks;
    marks.mdrindex = 20;
    marks.periodendindex = 30;
    marks.periodstartindex = 10;
    marks.autolevels = marks.marked = true;
    a.SetMarks(marks);
    a.MeasureValues();
    EXPECT_EQ(a.Marks().flowmin, a.flow[30]);
    EXPECT_EQ(a.Marks().flowmax, a.flow[10]);
    EXPECT_FALSE(a.Marks().perioderror);
}

TEST(Measure, StartupStateMeasuresWithoutFailing) {
    TCycleAnalysis a;
    DecimalSeparatorScope dot('.');
    // With no samples and an empty unit, the units drop out of the texts and leave "MDR=0 /s".
    a.Measure("");
    EXPECT_EQ(a.status1, "T=0.00000 s, F0=0 Hz (-), Min=0 , Max=0 ");
    EXPECT_EQ(a.status2, "T0=0 ms, ptp=0 , MDR=0 /s, AQ=0 ms, NAQ=0, H1/H2=0 dB");
    EXPECT_EQ(a.status3, kClosedPhaseHint);
}

} // namespace
