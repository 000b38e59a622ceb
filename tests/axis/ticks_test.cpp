// Tick placement, computed without painting.
#include "axis/ticks.h"

#include "util/numbers.h"
#include "util/pitch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace axis;

namespace {

// Every character 6 pixels wide, every line 13 pixels high.
class FixedMeasure : public TextMeasure {
public:
    // Width counts bytes, so "-1000" measures 30 pixels and "20000" 30; the overlap checks below
    // rely on these fixed sizes.
    int TextWidth(const std::string& text) const override {
        return 6 * static_cast<int>(text.size());
    }
    int TextHeight(const std::string&) const override { return 13; }
};

// Builds tick settings on a scale that is never reversed; the default aim asks for about 40 pixels
// between ticks.
TickSettings Settings(double lo, double hi, int length, bool vertical, bool log = false,
                      bool music = false, int aim = 40) {
    TickSettings t;
    t.scale.lo = lo;
    t.scale.hi = hi;
    t.scale.length = length;
    t.scale.vertical = vertical;
    t.scale.logarithmic = log;
    t.musicScale = music;
    t.tickSpaceAim = aim;
    return t;
}

// Each call fills a fresh list, so no ticks carry over from an earlier computation.
TickList Compute(const TickSettings& t) {
    TickList ticks;
    ComputeTicks(t, FixedMeasure(), ticks);
    return ticks;
}

struct LinearCase {
    const char* what;
    TickSettings settings;
    std::vector<double> values;
    std::vector<int> pixels;
    std::vector<std::string> labels;
};

// Worked vertical case: on -0.1 ... 1.5 over 101 pixels, 0 sits at 0.1 / 1.6 * 100 = 6.25, which
// rounds to 6 and turns round to 94. 1 gives 68.75, rounded to 69, and so 31. 2 falls past the top
// and is clamped to 0. On -1000 ... 500, 0 gives 66.67, rounded to 67, and so 33.
TEST(AxisTicks, LinearRule) {
    const LinearCase cases[] = {
        {"361 pixels, 0 ... 40: step 5, the last two past the end",
         Settings(0, 40, 361, false),
         {0, 5, 10, 15, 20, 25, 30, 35, 40, 45},
         {0, 45, 90, 135, 180, 225, 270, 315, 360, 360},
         {"0", "5", "10", "15", "20", "25", "30", "35", "40", "45"}},
        {"vertical, -0.1 ... 1.5",
         Settings(-0.1, 1.5, 101, true),
         {0, 1, 2},
         {94, 31, 0},
         {"0", "1", "2"}},
        {"vertical, -1000 ... 500",
         Settings(-1000, 500, 101, true),
         {-1000, 0, 1000},
         {100, 33, 0},
         {"-1000", "0", "1000"}},
        {"lo = hi: three ticks at 0",
         Settings(5, 5, 101, true),
         {0, 0, 0},
         {100, 100, 100},
         {"0", "0", "0"}},
        {"steps of 0.1 read as short decimals",
         Settings(0.1, 0.3, 101, false, false, false, 50),
         {0.1, 0.2, 0.30000000000000004},
         {0, 50, 100},
         {"0.1", "0.2", "0.3"}},
    };
    // Linear pixels are clamped, so in the first case both 40 and 45 sit at 360 (45 would be 405).
    for (const LinearCase& c : cases) {
        const TickList ticks = Compute(c.settings);
        EXPECT_EQ(ticks.values, c.values) << c.what;
        EXPECT_EQ(ticks.pixels, c.pixels) << c.what;
        EXPECT_EQ(ticks.labels, c.labels) << c.what;
    }
}

TEST(AxisTicks, RoughCountAndTinyValues) {
    // Aim 0: three rough spaces, so 0 ... 40 gets NiceStep(13.3) = 10.
    EXPECT_EQ(Compute(Settings(0, 40, 361, false, false, false, 0)).values,
              (std::vector<double>{0, 10, 20, 30, 40, 50}));
    // Accumulated steps that miss 0 by a rounding error read "0".
    int nearZero = 0;
    // Spans from -0.1 ... 0.7 to -3 ... 0.7, stepped by accumulation. nearZero must end above 0 so
    // the check that such ticks read "0" has really been exercised.
    for (int k = 1; k <= 30; ++k) {
        const TickList ticks = Compute(Settings(-0.1 * k, 0.7, 301, false));
        for (int i = 0; i < ticks.Count(); ++i)
            if (std::fabs(ticks.values[i]) < 1e-12) {
                nearZero += ticks.values[i] != 0;
                EXPECT_EQ(ticks.labels[i], "0") << ticks.values[i];
            }
    }
    EXPECT_GT(nearZero, 0);
}

TEST(AxisTicks, NextLogTickAndNextNoteTick) {
    const std::pair<double, double> log[] = {{9, 10},
                                             {10, 20},
                                             {95, 100},
                                             {0.5, 0.6},
                                             {0.095, 0.1},
                                             {0.1, 0.2},
                                             {1, 2},
                                             {20000, 30000},
                                             {0.3, 0.4},
                                             {19.99999999995, 20},
                                             {9.99999999995, 10},
                                             {0.29999999999, 0.3}};
    // A value on a tick moves on to the next one (10 to 20), while a value just under a tick lands
    // on it (9.99999999995 to 10); the comparison is relative, at 1e-12.
    for (auto [x, next] : log)
        EXPECT_NEAR(NextLogTick(x), next, next * 1e-12) << x;
    EXPECT_NEAR(NextNoteTick(200), 220, 1e-9);                             // A3
    EXPECT_NEAR(NextNoteTick(440), 493.8833012561241, 1e-9);               // B4, over A#4
    EXPECT_NEAR(NextNoteTick(493.8833012561241), 523.2511306011972, 1e-9); // C5
}

TEST(AxisTicks, DecadeRuleTicksAndLabelPriority) {
    // On 20 ... 20000, the ticks are 30 ... 90 in the first decade, 100 ... 900, 1000 ... 9000,
    // then 10000, 20000 and 30000, the last lying past the high limit: 28 in all.
    const TickList ticks = Compute(Settings(20, 20000, 1000, false, true));
    std::vector<double> expected;
    for (double decade : {10.0, 100.0, 1000.0})
        for (int f = decade == 10 ? 3 : 1; f <= 9; ++f)
            expected.push_back(f * decade);
    expected.push_back(10000);
    expected.push_back(20000);
    expected.push_back(30000);
    ASSERT_EQ(ticks.Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < ticks.Count(); ++i)
        EXPECT_NEAR(ticks.values[i], expected[i], expected[i] * 1e-12);
    EXPECT_GT(ticks.pixels.back(), 999); // the last tick lies past the end
    auto label = [&](double v) {
        for (int i = 0; i < ticks.Count(); ++i)
            if (std::fabs(ticks.values[i] - v) < v * 1e-9)
                return ticks.labels[i];
        return std::string("?");
    };
    // The priority values that get labels are written with FloatToSigStr at 8 significant digits.
    for (double v : {100.0, 1000.0, 10000.0, 200.0, 2000.0, 20000.0, 50.0, 500.0})
        EXPECT_EQ(label(v), FloatToSigStr(8, v)) << v;
    // Labels that stay never overlap (widths at 6 pixels a character).
    int lastEnd = -1000;
    for (int i = 0; i < ticks.Count(); ++i) {
        if (ticks.labels[i].empty())
            continue;
        const int half = 3 * static_cast<int>(ticks.labels[i].size());
        EXPECT_GT(ticks.pixels[i] - half, lastEnd) << ticks.labels[i];
        lastEnd = ticks.pixels[i] + half;
    }
    // On a short axis only the first entries of the priority find room.
    const TickList shortAxis = Compute(Settings(20, 20000, 120, false, true));
    std::vector<std::string> kept;
    for (const std::string& l : shortAxis.labels)
        if (!l.empty())
            kept.push_back(l);
    for (const char* first : {"100", "1000", "10000"})
        EXPECT_NE(std::find(kept.begin(), kept.end(), first), kept.end()) << first;
    for (const char* crowded : {"200", "2000", "20000"}) // too close to the ones above
        EXPECT_EQ(std::find(kept.begin(), kept.end(), crowded), kept.end()) << crowded;
}

TEST(AxisTicks, MusicScaleTicksOnWhiteKeys) {
    // 200 ... 1000 on 600 vertical pixels: 17 white-key ticks from A3 at 220 up to the first white
    // key past 1000.
    const TickList ticks = Compute(Settings(200, 1000, 600, true, true, true));
    ASSERT_EQ(ticks.Count(), 17);
    EXPECT_NEAR(ticks.values.front(), 220, 1e-9);
    EXPECT_NEAR(ticks.values.back(), 1046.5022612023945, 1e-9);
    // Each tick's frequency, rounded to the nearest note number, must not be a black key.
    for (double v : ticks.values)
        EXPECT_FALSE(
            IsBlackKey(static_cast<int>(std::lround(static_cast<double>(FrequencyToNote(v))))));
    EXPECT_EQ(ticks.labels.front(), "A3");
    // Vertical: labels 13 pixels high keep at least that far apart; A and C come first.
    int placedA = 0;
    // On a vertical axis the pixels fall as the values rise; last starts far below the axis, so
    // the first label always passes, and each later one must be at least one 13-pixel line higher.
    int last = 100000;
    for (int i = 0; i < ticks.Count(); ++i) {
        if (ticks.labels[i].empty())
            continue;
        EXPECT_LE(ticks.pixels[i], last - 13) << ticks.labels[i];
        last = ticks.pixels[i];
        placedA += ticks.labels[i][0] == 'A';
    }
    EXPECT_EQ(placedA, 3); // A3, A4, A5
    // Too short for all: the A labels win.
    const TickList tight = Compute(Settings(200, 1000, 40, true, true, true));
    for (const std::string& l : tight.labels)
        EXPECT_TRUE(l.empty() || l[0] == 'A' || l[0] == 'C') << l;
}

// Scales that are empty, overflowing, NaN, reversed or absurdly long must still give a list whose
// length has a bound, with values, pixels and labels of equal size.
TEST(AxisTicks, EveryBadScaleGivesABoundedList) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        TickSettings settings;
        int maxCount;
    };
    // Log bounds allow about nine ticks a decade; music bounds allow seven white keys an octave.
    const Case cases[] = {
        {"600 decades", Settings(1e-300, 1e300, 1000, false, true), 9 * 600 + 2},
        {"the whole double range", Settings(5e-324, DBL_MAX, 1000, true, true), 9 * 640},
        {"the whole range on the music scale", Settings(5e-324, DBL_MAX, 1000, true, true, true),
         7 * 2200},
        {"music scale below 8 Hz", Settings(0.001, 1, 300, false, true, true), 7 * 12},
        {"music scale with a low limit of 0", Settings(0, 1000, 300, false, true, true), 20},
        {"linear over 2e300", Settings(-1e300, 1e300, 1000, false), 50},
        {"linear over the double range", Settings(-DBL_MAX, DBL_MAX, 1000, false), 50},
        {"infinite high limit", Settings(0, inf, 500, false), 50},
        {"not a number", Settings(nan, nan, 500, true), 50},
        {"lo above hi", Settings(40, 0, 361, false), 50},
        {"zero pixels", Settings(0, 1e9, 0, true), 50},
        {"one pixel", Settings(0, 1e12, 1, true), 50},
        {"twenty pixels, a wide range", Settings(0, 1e6, 20, false), 50},
        {"negative aim", Settings(0, 1e15, 500, false, false, false, -5), 50},
        {"aim of one pixel", Settings(0, 1, 2000, false, false, false, 1), 3300},
    };
    for (const Case& c : cases) {
        const TickList ticks = Compute(c.settings);
        EXPECT_LE(ticks.Count(), c.maxCount) << c.what;
        EXPECT_EQ(ticks.pixels.size(), ticks.values.size()) << c.what;
        EXPECT_EQ(ticks.labels.size(), ticks.values.size()) << c.what;
    }
    // Small spans on a short axis keep their step of 1.
    EXPECT_EQ(Compute(Settings(0, 1, 20, false)).values, (std::vector<double>{0, 1, 2}));
}

} // namespace
