#include "examples/vowel.h"
#include "inverse/iaif.h"
#include "inverse/measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? NAN : values[values.size() / 2];
}

lf::Speech Vowel(const std::string& vowel, double rate, double f0, double rd, double seconds = 1) {
    lf::SpeechShape shape;
    shape.vowel = vowel;
    shape.train.rate = rate;
    shape.train.duration = seconds;
    shape.train.start = 0.004;
    shape.train.f0 = [=](double) { return f0; };
    shape.train.rd = [=](double) { return rd; };
    return lf::MakeSpeech(shape);
}

TEST(Lpc, RecoversTheCoefficientsOfAnAllPoleProcessAndStopsOnWhatCannotBeModelled) {
    // x[i] = 1.3 x[i-1] - 0.8 x[i-2] + e[i]: the LPC polynomial is 1, -1.3, 0.8.
    std::mt19937 random(3);
    std::normal_distribution<double> gauss;
    std::vector<double> x(40000);
    for (size_t i = 2; i < x.size(); ++i)
        x[i] = 1.3 * x[i - 1] - 0.8 * x[i - 2] + gauss(random);
    const std::vector<double> a = inverse::Lpc(x, 4);
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0], 1);
    EXPECT_NEAR(a[1], -1.3, 0.02);
    EXPECT_NEAR(a[2], 0.8, 0.02);
    EXPECT_NEAR(a[3], 0, 0.03);
    EXPECT_NEAR(a[4], 0, 0.03);

    struct Case {
        const char* what;
        std::vector<double> frame;
        int order;
    };
    const std::vector<Case> cases = {
        {"zeros", std::vector<double>(64, 0.0), 6},
        {"empty", {}, 3},
        {"order above the length", {1, -1, 0.5}, 8},
        {"a sine (two poles suffice)",
         [] {
             std::vector<double> s(200);
             for (size_t i = 0; i < s.size(); ++i)
                 s[i] = std::sin(0.3 * static_cast<double>(i));
             return s;
         }(),
         12},
    };
    for (const Case& c : cases) {
        const std::vector<double> b = inverse::Lpc(c.frame, c.order);
        ASSERT_EQ(b.size(), static_cast<size_t>(c.order) + 1) << c.what;
        EXPECT_EQ(b[0], 1) << c.what;
        for (double v : b)
            EXPECT_TRUE(std::isfinite(v)) << c.what;
        // A stable inverse filter: the prediction error is no larger than the signal.
        double in = 0, out = 0;
        for (size_t i = b.size(); i < c.frame.size(); ++i) {
            double e = 0;
            for (size_t j = 0; j < b.size(); ++j)
                e += b[j] * c.frame[i - j];
            in += c.frame[i] * c.frame[i];
            out += e * e;
        }
        EXPECT_LE(out, in * 1.0001 + 1e-12) << c.what;
    }
}

TEST(HighPass, RemovesAnOffsetAndPassesTheLowestF0WithoutDelay) {
    const double rate = 16000, lowest = 70;
    const auto length = static_cast<int64_t>(std::nearbyint(rate / lowest)) | 1;
    std::vector<double> x(16000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 3 + std::sin(2 * std::numbers::pi * lowest * static_cast<double>(i) / rate + 0.4);
    const std::vector<double> y = inverse::HighPass(x, length);
    ASSERT_EQ(y.size(), x.size());
    // Away from the ends (three moving averages), the sine comes back in place and level.
    double worst = 0;
    for (size_t i = 3 * static_cast<size_t>(length); i + 3 * static_cast<size_t>(length) < x.size();
         ++i)
        worst = std::max(worst, std::abs(y[i] - (x[i] - 3)));
    EXPECT_LT(worst, 0.01);
    // A constant goes entirely, ends included.
    const std::vector<double> flat = inverse::HighPass(std::vector<double>(1000, 5.0), length);
    for (double v : flat)
        ASSERT_NEAR(v, 0, 1e-12);
}

TEST(InverseFilter, BadInputGivesAProblemAndNoFlow) {
    const std::vector<double> speech = Vowel("a", 16000, 120, 1, 0.3).speech;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    inverse::Options hopAboveFrame;
    hopAboveFrame.hopSeconds = 0.05;
    inverse::Options noGlottis;
    noGlottis.glottalOrder = 0;
    inverse::Options hugeOrder;
    hugeOrder.vocalTractOrder = 300; // more than a quarter of the frame
    struct Case {
        const char* what;
        std::vector<double> input;
        double rate;
        inverse::Options options;
        inverse::Problem problem;
    };
    std::vector<double> withNan = speech;
    withNan[1000] = nan;
    const std::vector<Case> cases = {
        {"empty", {}, 16000, {}, inverse::Problem::TooShort},
        {"shorter than a frame",
         std::vector<double>(speech.begin(), speech.begin() + 600),
         16000,
         {},
         inverse::Problem::TooShort},
        {"rate below 8 kHz", speech, 7999, {}, inverse::Problem::RateTooLow},
        {"rate no number", speech, nan, {}, inverse::Problem::RateTooLow},
        {"zeros", std::vector<double>(16000, 0.0), 16000, {}, inverse::Problem::Silence},
        {"a constant", std::vector<double>(16000, 0.25), 16000, {}, inverse::Problem::Silence},
        {"a sample no number", withNan, 16000, {}, inverse::Problem::NotFinite},
        {"hop above the frame", speech, 16000, hopAboveFrame, inverse::Problem::BadOptions},
        {"glottal order 0", speech, 16000, noGlottis, inverse::Problem::BadOptions},
        {"tract order too high", speech, 16000, hugeOrder, inverse::Problem::BadOptions},
    };
    for (const Case& c : cases) {
        const inverse::Result r = inverse::InverseFilter(c.input, c.rate, c.options);
        EXPECT_EQ(r.problem, c.problem) << c.what;
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_TRUE(r.flow.empty()) << c.what;
        EXPECT_EQ(r.message, inverse::ProblemText(c.problem)) << c.what;
        EXPECT_FALSE(r.message.empty()) << c.what;
    }
    // Levels far from 1 give the same flow (its units are arbitrary), finite throughout.
    const inverse::Result plain = inverse::InverseFilter(speech, 16000);
    ASSERT_TRUE(plain.ok());
    for (const double level : {1e300, 1e-300}) {
        std::vector<double> scaled = speech;
        for (double& v : scaled)
            v *= level;
        const inverse::Result r = inverse::InverseFilter(scaled, 16000);
        ASSERT_TRUE(r.ok()) << level;
        double worst = 0, top = 0;
        for (size_t i = 0; i < r.flow.size(); ++i) {
            ASSERT_TRUE(std::isfinite(r.flow[i])) << level;
            worst = std::max(worst, std::abs(r.flow[i] - plain.flow[i]));
            top = std::max(top, std::abs(plain.flow[i]));
        }
        EXPECT_LT(worst, 1e-6 * top) << level;
    }
    // Exactly one frame is enough.
    const inverse::Result one =
        inverse::InverseFilter(std::span<const double>(speech.data(), 640), 16000);
    EXPECT_TRUE(one.ok());
    EXPECT_EQ(one.flow.size(), 640u);
    EXPECT_EQ(one.frames, 1);
}

TEST(InverseFilter, WarnsOfAFlowAndOfNoiseButStillGivesAResult) {
    const lf::Speech vowel = Vowel("a", 16000, 120, 1);
    const inverse::Result speech = inverse::InverseFilter(vowel.speech, 16000);
    EXPECT_TRUE(speech.ok());
    EXPECT_FALSE(speech.alreadyFlow);
    EXPECT_FALSE(speech.unvoiced);
    EXPECT_TRUE(speech.message.empty()) << speech.message;
    EXPECT_NEAR(speech.f0, 120, 2);
    EXPECT_EQ(speech.vocalTractOrder, 18);
    EXPECT_EQ(speech.glottalOrder, 2);

    const inverse::Result flow = inverse::InverseFilter(vowel.flow.flow, 16000);
    EXPECT_TRUE(flow.ok());
    EXPECT_TRUE(flow.alreadyFlow);
    EXPECT_NE(flow.message.find("glottal flow already"), std::string::npos);
    EXPECT_EQ(flow.flow.size(), vowel.flow.flow.size());

    std::mt19937 random(9);
    std::normal_distribution<double> gauss;
    std::vector<double> noise(16000);
    for (double& v : noise)
        v = gauss(random);
    const inverse::Result unvoiced = inverse::InverseFilter(noise, 16000);
    EXPECT_TRUE(unvoiced.ok());
    EXPECT_TRUE(unvoiced.unvoiced);
    EXPECT_FALSE(unvoiced.alreadyFlow);
    EXPECT_NE(unvoiced.message.find("no voice"), std::string::npos);
}

// The flow of synthetic vowels against their truth: the cycles the detector finds in it,
// where they lie, and their NAQ.
TEST(InverseFilter, RecoversTheFlowOfSyntheticVowels) {
    struct Case {
        const char* vowel;
        double rate, f0, rd;
        double naqBound; // % median error
    };
    const std::vector<Case> cases = {
        // Breathy voices come back within a few percent.
        {"a", 16000, 120, 2, 4},
        {"i", 44100, 100, 2, 6},
        {"u", 22050, 150, 2, 7},
        // Sharper closures lose some of the flow's skew to the tract model (NAQ low).
        {"a", 8000, 120, 1, 12},
        {"i", 48000, 200, 1, 11},
        {"u", 16000, 100, 0.5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vowel) + " " + std::to_string(c.rate) + " Hz, F0 " +
                     std::to_string(c.f0) + ", Rd " + std::to_string(c.rd));
        const lf::Speech vowel = Vowel(c.vowel, c.rate, c.f0, c.rd);
        const inverse::Result r = inverse::InverseFilter(vowel.speech, c.rate);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_TRUE(r.message.empty()) << r.message;
        const std::vector<inverse::CycleRow> rows = inverse::MeasureCycles(r.flow, c.rate);
        const auto& truth = vowel.flow.cycles;
        size_t found = 0;
        std::vector<double> naqErrors, offsets;
        for (size_t k = 1; k + 1 < truth.size(); ++k) {
            const auto row = std::min_element(rows.begin(), rows.end(), [&](auto& a, auto& b) {
                return std::abs(a.time - truth[k].te) < std::abs(b.time - truth[k].te);
            });
            if (row == rows.end() || std::abs(row->time - truth[k].te) > 0.25 * truth[k].T0)
                continue;
            ++found;
            offsets.push_back(std::abs(row->time - truth[k].te) * c.rate);
            naqErrors.push_back(std::abs(row->naq / truth[k].naq - 1) * 100);
        }
        const double share = static_cast<double>(found) / static_cast<double>(truth.size() - 2);
        EXPECT_GE(share, 0.98);
        EXPECT_LE(Median(naqErrors), c.naqBound);
        // The flow lines up with the speech: a sharp excitation (Rd up to 1) within a
        // sample, a broad one (its minimum is shallow) within a quarter millisecond.
        EXPECT_LE(Median(offsets), c.rd <= 1 ? 1.0 : 0.00025 * c.rate);
    }
}

// A step or a click where one frame's filter hands over to the next would come back at the
// same place of every hop: the flow's second difference, taken at each place of the hop
// over all hops (its median, so that the excitations do not count), would stand out there.
// The voice turns from /a/ to /i/ and back every 70 ms, so that neighbouring frames'
// filters differ.
TEST(InverseFilter, FrameJoinsLeaveNoStepOrClick) {
    for (const double rate : {16000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        lf::Speech vowel = Vowel("a", rate, 110, 1, 3);
        const lf::Speech other = Vowel("i", rate, 110, 1, 3); // the same flow
        for (size_t i = 0; i < vowel.speech.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double w = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / 0.14);
            vowel.speech[i] = (1 - w) * vowel.speech[i] + w * other.speech[i];
        }
        const inverse::Result r = inverse::InverseFilter(vowel.speech, rate);
        ASSERT_TRUE(r.ok());
        const std::vector<double>& f = r.flow;
        std::vector<double> profile;
        for (int64_t phase = 0; phase < r.hop; ++phase) {
            std::vector<double> values;
            for (int64_t start = r.hop; start + r.frameLength + r.hop < r.frames * r.hop;
                 start += r.hop) {
                const auto i = static_cast<size_t>(start + r.frameLength / 2 + phase);
                values.push_back(std::abs(f[i] - 2 * f[i - 1] + f[i - 2]));
            }
            profile.push_back(Median(values));
        }
        const double typical = Median(profile);
        const double worst = *std::max_element(profile.begin(), profile.end());
        EXPECT_LT(worst, 2 * typical);
    }
}

} // namespace
