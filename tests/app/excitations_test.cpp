// The excitation finder on LF-model pulse trains: every true excitation away from the
// segment's ends found once, nothing else, and each a minimum the snapping of a mark keeps.
#include "app/cycleanalysis.h"
#include "app/excitations.h"
#include "examples/lftrain.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>

namespace {

// A segment as the window reads it: 16-bit codes over +-1, the derivative formed by the
// analysis core.
TCycleAnalysis Segment(const lf::Train& train, double rate) {
    TCycleAnalysis a;
    a.samplerate = rate;
    a.SetFlow(std::span<const double>(train.flow), [](double v) {
        return std::clamp(std::nearbyint(v * 32768), -32768.0, 32767.0) / 32768;
    });
    return a;
}

std::span<const double> Deriv(const TCycleAnalysis& a) {
    return {a.deriv.data(), static_cast<size_t>(a.samplecount)};
}

struct Case {
    const char* name;
    lf::TrainShape shape;
    double f0min = 50, f0max = 1000;
};

lf::TrainShape Shape(double rate, double f0, double rd) {
    lf::TrainShape s;
    s.rate = rate;
    s.duration = 16384 / rate;
    s.f0 = [f0](double) { return f0; };
    s.rd = [rd](double) { return rd; };
    s.start = 0.002;
    return s;
}

template <typename Change> lf::TrainShape With(lf::TrainShape s, Change change) {
    change(s);
    return s;
}

std::vector<Case> Cases() {
    return {
        {"steady 120 Hz", Shape(16000, 120, 1.0)},
        {"pressed, 44.1 kHz", Shape(44100, 150, 0.3)},
        {"breathy, 8 kHz", Shape(8000, 110, 2.7)},
        {"breathy, 48 kHz", Shape(48000, 200, 2.7)},
        {"high F0 at 8 kHz", Shape(8000, 400, 1.0)},
        {"low F0 at 22.05 kHz", Shape(22050, 80, 1.5)},
        {"F0 glide up",
         With(Shape(16000, 0, 1.2),
              [](lf::TrainShape& s) { s.f0 = [](double t) { return 100 + 110 * t; }; })},
        {"F0 and Rd wobble", With(Shape(22050, 0, 0),
                                  [](lf::TrainShape& s) {
                                      s.f0 = [](double t) {
                                          return 180 + 40 * std::sin(2 * std::numbers::pi * t * 3);
                                      };
                                      s.rd = [](double t) {
                                          return 1.4 + 0.8 * std::sin(2 * std::numbers::pi * t * 2);
                                      };
                                  })},
        {"amplitude ramp",
         With(Shape(16000, 140, 1.0),
              [](lf::TrainShape& s) { s.peakflow = [](double t) { return 0.04 + 0.4 * t; }; })},
        {"noise -60 dB", With(Shape(16000, 130, 1.0), [](lf::TrainShape& s) { s.noise = 0.0003; })},
        {"noise -40 dB", With(Shape(16000, 130, 1.0), [](lf::TrainShape& s) { s.noise = 0.003; })},
        {"silent stretch", With(Shape(16000, 120, 1.0),
                                [](lf::TrainShape& s) {
                                    s.silentFrom = 0.3;
                                    s.silentTo = 0.6;
                                    s.noise = 0.00005;
                                })},
        {"starts mid-cycle",
         With(Shape(16000, 100, 1.0), [](lf::TrainShape& s) { s.start = -0.0043; })},
        {"narrow F0 range", Shape(16000, 200, 1.0), 150, 300},
    };
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ExcitationTable : public testing::TestWithParam<Case> {};

TEST_P(ExcitationTable, FindsEveryCycleOnce) {
    const Case& c = GetParam();
    const lf::Train train = lf::MakeTrain(c.shape);
    const double rate = c.shape.rate;
    const TCycleAnalysis a = Segment(train, rate);
    const TExcitationOptions options{c.f0min, c.f0max};
    const std::vector<int32_t> found = FindExcitations(Deriv(a), rate, options);

    const double n = a.samplecount;
    const double margin = 0.025 * rate;                // away from the segment's ends
    const double slack = std::max(3.0, 0.0003 * rate); // samples
    std::vector<bool> used(found.size(), false);
    for (const lf::TrainCycle& cycle : train.cycles) {
        const double at = cycle.te * rate;
        if (at < margin || at > n - margin)
            continue;
        int hits = 0;
        for (size_t k = 0; k < found.size(); ++k)
            if (std::abs(found[k] - at) <= slack) {
                ++hits;
                used[k] = true;
            }
        EXPECT_EQ(hits, 1) << "excitation at " << cycle.te << " s, sample " << at;
    }
    for (size_t k = 0; k < found.size(); ++k) {
        if (found[k] >= margin && found[k] <= n - margin) {
            EXPECT_TRUE(used[k]) << "extra excitation at sample " << found[k];
        }
        EXPECT_EQ(SnapToMinimum(Deriv(a), found[k]), found[k]);
        if (k > 0) {
            EXPECT_LT(found[k - 1], found[k]);
        }
    }
    // Neighbours in a voiced stretch are cycles; the gap across silence is none.
    for (size_t k = 1; k < found.size(); ++k)
        if (c.shape.silentTo > c.shape.silentFrom && found[k - 1] < c.shape.silentFrom * rate &&
            found[k] > c.shape.silentTo * rate) {
            EXPECT_FALSE(IsCycle(found[k - 1], found[k], rate, options));
        }
}

INSTANTIATE_TEST_SUITE_P(LFTrains, ExcitationTable, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(Excitations, NoneInSilenceNoiseOrNonsense) {
    std::vector<double> zeros(16384, 0.0);
    EXPECT_TRUE(FindExcitations(zeros, 16000).empty());

    lf::TrainShape noiseOnly = Shape(16000, 120, 1.0);
    noiseOnly.silentFrom = -1;
    noiseOnly.silentTo = 10;
    noiseOnly.noise = 0.01;
    const TCycleAnalysis a = Segment(lf::MakeTrain(noiseOnly), 16000);
    EXPECT_LE(FindExcitations(Deriv(a), 16000).size(), 2u);

    const lf::Train train = lf::MakeTrain(Shape(16000, 120, 1.0));
    const TCycleAnalysis b = Segment(train, 16000);
    EXPECT_TRUE(FindExcitations(Deriv(b), 0).empty());
    EXPECT_TRUE(FindExcitations(Deriv(b), 16000, {500, 100}).empty());
    EXPECT_TRUE(FindExcitations(Deriv(b).first(3), 16000).empty());
    std::vector<double> broken(Deriv(b).begin(), Deriv(b).end());
    broken[100] = std::nan("");
    EXPECT_TRUE(FindExcitations(broken, 16000).empty());
}

// A glottal flow closes faster than it opens: the same flow upside down is told apart,
// breathy or pressed, clean or in noise, and the excitations of the flow the right way up
// do not depend on it.
TEST(Excitations, TellsAnUpsideDownFlow) {
    for (const double rd : {0.3, 1.0, 2.7})
        for (const double noise : {0.0, 0.3 * 0.0316}) // -30 dB of the peak flow
            for (const bool inverted : {false, true}) {
                SCOPED_TRACE(testing::Message() << "Rd " << rd << ", noise " << noise
                                                << (inverted ? ", inverted" : ""));
                lf::TrainShape shape = Shape(16000, 140, rd);
                shape.noise = noise;
                lf::Train train = lf::MakeTrain(shape);
                if (inverted)
                    for (double& v : train.flow)
                        v = -v;
                const TCycleAnalysis a = Segment(train, 16000);
                const TExcitationSearch search = SearchExcitations(Deriv(a), 16000);
                EXPECT_GT(search.period, 0);
                EXPECT_EQ(search.upsideDown, inverted) << "rise to fall " << search.riseToFall;
                EXPECT_EQ(a.LooksUpsideDown(), inverted);
            }
    // Nothing that repeats is neither way up.
    std::vector<double> zeros(16384, 0.0);
    EXPECT_FALSE(SearchExcitations(zeros, 16000).upsideDown);
}

// In noise down to -20 dB of the peak flow every cycle is still found once, and no pair
// of neighbours that spans two periods counts as a cycle.
TEST(Excitations, HoldInHeavyNoise) {
    for (const double db : {-30.0, -25.0, -20.0})
        for (const double rate : {16000.0, 44100.0}) {
            SCOPED_TRACE(testing::Message() << db << " dB at " << rate << " Hz");
            lf::TrainShape shape = Shape(rate, 150, 1.0);
            shape.peakflow = [](double) { return 0.5; };
            shape.noise = 0.5 * std::pow(10, db / 20);
            const lf::Train train = lf::MakeTrain(shape);
            const TCycleAnalysis a = Segment(train, rate);
            const std::vector<int32_t> found = FindExcitations(Deriv(a), rate);
            const double margin = 0.025 * rate, slack = 0.001 * rate;
            int expected = 0, hit = 0;
            for (const lf::TrainCycle& cycle : train.cycles) {
                const double at = cycle.te * rate;
                if (at < margin || at > a.samplecount - margin)
                    continue;
                ++expected;
                hit += std::count_if(found.begin(), found.end(),
                                     [&](int32_t f) { return std::abs(f - at) <= slack; }) == 1;
            }
            EXPECT_EQ(hit, expected);
            for (const auto& [first, second] : FullCycles(found, rate))
                EXPECT_LT(second - first, 1.4 * rate / 150) << "cycle from " << first;
        }
}

// A cycle is a neighbour pair whose distance the F0 range allows, exactly, and that is
// close to its neighbours' distances.
TEST(Excitations, FullCyclesHoldTheRangeAndTheNeighbours) {
    // At 8 kHz with F0 from 50 to 1000 Hz: 8 to 160 samples.
    EXPECT_TRUE(IsCycle(100, 108, 8000));
    EXPECT_FALSE(IsCycle(100, 107, 8000));
    EXPECT_TRUE(IsCycle(100, 260, 8000));
    EXPECT_FALSE(IsCycle(100, 261, 8000));
    // At 44.1 kHz 44 samples would be 1002 Hz.
    EXPECT_FALSE(IsCycle(0, 44, 44100));
    EXPECT_TRUE(IsCycle(0, 45, 44100));

    using Cycles = std::vector<std::pair<int32_t, int32_t>>;
    const std::vector<int32_t> steady = {0, 100, 200, 300, 400};
    EXPECT_EQ(FullCycles(steady, 16000).size(), 4u);
    // A missed excitation: the double period is left out, its neighbours stay.
    const std::vector<int32_t> missed = {0, 100, 200, 400, 500, 600};
    EXPECT_EQ(FullCycles(missed, 16000), (Cycles{{0, 100}, {100, 200}, {400, 500}, {500, 600}}));
    // A false one splits a period: neither part is a cycle.
    const std::vector<int32_t> split = {0, 100, 200, 245, 300, 400, 500};
    EXPECT_EQ(FullCycles(split, 16000), (Cycles{{0, 100}, {100, 200}, {300, 400}, {400, 500}}));
    // The cycles between two indices, the last excitation on the last index included.
    const std::vector<int32_t> three = {0, 80, 160};
    EXPECT_EQ(CyclesBetween(three, 0, 160, 16000), (Cycles{{0, 80}, {80, 160}}));
}

// A pulse whose closure shows two minima a few samples apart still has one excitation.
TEST(Excitations, OneExcitationForASplitClosure) {
    const lf::Train train = lf::MakeTrain(Shape(16000, 120, 1.0));
    TCycleAnalysis a = Segment(train, 16000);
    const std::vector<int32_t> before = FindExcitations(Deriv(a), 16000);
    ASSERT_GT(before.size(), 10u);
    // Split the sixth: a second, slightly deeper minimum 3 samples after it.
    const int32_t e = before[5];
    a.deriv[e + 1] = a.deriv[e] * 0.5;
    a.deriv[e + 2] = a.deriv[e] * 0.5;
    a.deriv[e + 3] = a.deriv[e] * 1.01;
    const std::vector<int32_t> after = FindExcitations(Deriv(a), 16000);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [&](int32_t f) { return f >= e - 4 && f <= e + 7; }),
              1);
}

TEST(Excitations, SnapMatchesTheMarks) {
    const lf::Train train = lf::MakeTrain(Shape(16000, 120, 1.0));
    const TCycleAnalysis a = Segment(train, 16000);
    for (int64_t i : {-5L, 0L, 17L, 4000L, 16383L, 99999L})
        EXPECT_EQ(SnapToMinimum(Deriv(a), i),
                  a.SnapToDerivativeMinimum(static_cast<double>(i) / a.samplerate));
    EXPECT_EQ(SnapToMinimum({}, 5), 0);
}

} // namespace
