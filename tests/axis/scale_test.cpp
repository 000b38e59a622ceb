// The mapping between values and pixels.
#include "axis/scale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

using axis::Scale;

namespace {

// Builds a Scale field by field. reverse turns the direction round, both on horizontal and on
// vertical scales.
Scale Make(double lo, double hi, int length, bool vertical, bool log = false,
           bool reverse = false) {
    Scale s;
    s.lo = lo;
    s.hi = hi;
    s.length = length;
    s.vertical = vertical;
    s.logarithmic = log;
    s.reverse = reverse;
    return s;
}

struct MapCase {
    const char* what;
    Scale scale;
    double value;
    int pixel;
};

// Worked: 0 ... 40 on 361 pixels spans 360 pixels, so 20 maps to 180 and 80 to 720. On 10 ... 1000
// logarithmic, 100 is one decade of two, so it maps to 100 of 200. With lo = hi the position is 0,
// which a vertical scale turns round to 100. On 0 ... 4 over 3 pixels, 1 lands at 0.5 and 3 at
// 1.5, and these round to 0 and 2.
TEST(AxisScale, MapsValuesToPixels) {
    const MapCase cases[] = {
        {"horizontal low end", Make(0, 40, 361, false), 0, 0},
        {"horizontal high end", Make(0, 40, 361, false), 40, 360},
        {"horizontal middle", Make(0, 40, 361, false), 20, 180},
        {"vertical high end on top", Make(-0.1, 1.5, 101, true), 1.5, 0},
        {"vertical low end at the bottom", Make(-0.1, 1.5, 101, true), -0.1, 100},
        {"vertical reversed: low end on top", Make(-0.1, 1.5, 101, true, false, true), -0.1, 0},
        {"horizontal reversed", Make(0, 40, 361, false, false, true), 0, 360},
        {"logarithmic", Make(10, 1000, 201, false, true), 100, 100},
        {"not clamped", Make(0, 40, 361, false), 80, 720},
        {"lo = hi, horizontal", Make(5, 5, 361, false), 7, 0},
        {"lo = hi, vertical", Make(5, 5, 101, true), 7, 100},
        {"log of a value that is not positive", Make(10, 1000, 201, false, true), -5, 0},
        {"log with a low limit that is not positive", Make(-1, 1000, 201, false, true), 100, 0},
        {"ties to even", Make(0, 4, 3, false), 1, 0},      // 0.5 rounds to 0
        {"ties to even, odd", Make(0, 4, 3, false), 3, 2}, // 1.5 rounds to 2
    };
    for (const MapCase& c : cases)
        EXPECT_EQ(c.scale.ValueToPixel(c.value), c.pixel) << c.what;
}

// All eight orientations, with 51 values spread evenly over -0.1 ... 1.5 or over the three decades
// from 20 to 20000 (20 * 1000^(i/50)).
TEST(AxisScale, PixelToValueInvertsTheMappingInEveryOrientation) {
    for (bool vertical : {false, true})
        for (bool reverse : {false, true})
            for (bool log : {false, true}) {
                const Scale s = log ? Make(20, 20000, 301, vertical, true, reverse)
                                    : Make(-0.1, 1.5, 301, vertical, false, reverse);
                for (int i = 0; i <= 50; ++i) {
                    const double v = log ? 20 * std::pow(1000.0, i / 50.0) : -0.1 + 1.6 * i / 50;
                    const int p = s.ValueToPixel(v);
                    ASSERT_GE(p, 0);
                    ASSERT_LE(p, 300);
                    // One pixel is worth a 300th of the range (or of its decades).
                    const double back = s.PixelToValue(p);
                    if (log)
                        EXPECT_NEAR(std::log10(back / v), 0, 3.0 / 300 / 2 + 1e-12);
                    else
                        EXPECT_NEAR(back, v, 1.6 / 300 / 2 + 1e-12);
                    // The value returned for a pixel must lie inside that pixel's rounding
                    // interval, so mapping it again gives the same pixel.
                    EXPECT_EQ(s.ValueToPixel(back), p);
                }
            }
    // 100 is the middle decade of 10 ... 1000, pixel 100 of 200, and must come back exactly.
    EXPECT_DOUBLE_EQ(Make(10, 1000, 201, false, true).PixelToValue(100), 100);
}

// Pixels outside the axis give the nearer limit. A one-pixel axis or lo = hi has no span to
// divide, so the value is lo.
TEST(AxisScale, PixelToValueIsClampedToTheLimits) {
    const Scale s = Make(0, 40, 361, false);
    EXPECT_EQ(s.PixelToValue(-50), 0);
    EXPECT_EQ(s.PixelToValue(1000), 40);
    EXPECT_EQ(Make(0, 40, 1, false).PixelToValue(0), 0); // one pixel: no mapping
    EXPECT_EQ(Make(5, 5, 100, false).PixelToValue(30), 5);
}

// Overflow, NaN, reversed limits and non-positive log limits must still give bounded pixels and
// values inside the limits.
TEST(AxisScale, BadInputGivesSanePixels) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Scale scales[] = {
        Make(0, 40, 0, false),
        Make(0, 40, 1, true),
        Make(-1e300, 1e300, 500, true),
        Make(-DBL_MAX, DBL_MAX, 500, false),
        Make(0, inf, 500, false),
        Make(nan, 1, 500, true),
        Make(1e-300, 1e300, 1000, false, true),
        Make(5e-324, DBL_MAX, 1000, true, true),
        Make(40, 0, 361, false),
        Make(0, 40, 361, false, true),
    };
    for (const Scale& s : scales)
        for (double v : {0.0, 1.0, -1.0, 1e300, -1e300, inf, -inf, nan, DBL_MAX, 5e-324}) {
            const int p = s.ValueToPixel(v);
            // abs is taken on long long so that even INT_MIN could be measured without overflow.
            EXPECT_LE(std::abs(static_cast<long long>(p)), 3'000'000'000LL);
            const int c = s.ValueToPixelClamped(v);
            EXPECT_GE(c, 0);
            // A zero-length scale still clamps to pixel 0, hence the max with 0.
            EXPECT_LE(c, std::max(s.length - 1, 0));
            for (int pixel : {-5, 0, s.length / 2, s.length - 1, s.length + 5}) {
                const double u = s.PixelToValue(pixel);
                // Values are only bound to lo ... hi when those limits are finite and ordered; a
                // NaN result is allowed only when lo is NaN.
                if (std::isfinite(s.lo) && std::isfinite(s.hi) && s.lo <= s.hi) {
                    EXPECT_GE(u, s.lo);
                    EXPECT_LE(u, s.hi);
                }
                EXPECT_FALSE(std::isnan(u) && !std::isnan(s.lo));
            }
        }
    // Far values are held far away in their direction, not folded back onto pixel 0.
    const Scale h = Make(0, 1, 1000, false);
    EXPECT_GT(h.ValueToPixel(inf), 1000);
    EXPECT_LT(h.ValueToPixel(-1e300), 0);
    EXPECT_EQ(h.ValueToPixel(nan), 0);
    // 600 decades on 1000 pixels: 1 sits in the middle.
    EXPECT_EQ(Make(1e-300, 1e300, 1001, false, true).ValueToPixel(1), 500);
}

} // namespace

namespace {

// The mapping written out step by step, as the scale first computed it: the position in
// extended precision from the low end, held within kFarPixel, rounded to nearest (ties
// to even), then turned round where larger values lie higher up.
int ReferencePixel(const Scale& s, double value) {
    // The work is done in long double, and span is length - 1, the pixel of the high end before
    // turning round.
    const long double lo = s.lo, hi = s.hi, v = value, span = s.length - 1;
    long double position = 0;
    bool maps = false;
    if (s.logarithmic) {
        // A log mapping needs lo, hi and the value all positive; otherwise maps stays false and
        // the position stays 0.
        if (lo > 0 && v > 0 && hi > 0) {
            const long double decades = std::log10(hi / lo);
            // Zero decades (lo = hi) or an overflowing ratio give no mapping.
            if (decades != 0 && std::isfinite(decades)) {
                position = std::log10(v / lo) * span / decades;
                maps = true;
            }
        }
    } else if (lo != hi && std::isfinite(hi - lo)) {
        // A linear mapping needs distinct limits whose difference is finite; -DBL_MAX ... DBL_MAX
        // overflows here in double and falls back to position 0.
        position = (v - lo) / (hi - lo) * span;
        maps = true;
    }
    int64_t p = 0;
    // A NaN position, from a NaN value, is left at pixel 0.
    if (maps && !std::isnan(position)) {
        const long double far = axis::kFarPixel;
        // nearbyint uses the current rounding mode, round-to-nearest-even by default, which gives
        // the ties-to-even cases above.
        p = static_cast<int64_t>(std::nearbyint(std::clamp(position, -far, far)));
    }
    // The turn is needed when exactly one of vertical and reverse holds, since a vertical axis
    // puts large values on top at pixel 0.
    if (s.vertical != s.reverse)
        p = int64_t{s.length} - 1 - p;
    // Turning round can push a far pixel up to length - 1 + kFarPixel, so the result is clamped
    // again, to twice kFarPixel, before narrowing to int.
    return static_cast<int>(
        std::clamp<int64_t>(p, -2 * int64_t{axis::kFarPixel}, 2 * int64_t{axis::kFarPixel}));
}

} // namespace

// Every value maps to the pixel of the step-by-step mapping: values at and beside the
// half pixels where rounding turns, at the limits, far outside them and not numbers, on
// linear and logarithmic scales in every orientation, wide and one pixel long.
TEST(AxisScale, MappingMatchesTheStepByStepMappingEverywhere) {
    // A fixed seed makes a failing scale reproducible from the message.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    const double specials[] = {0,
                               -0.0,
                               1e-300,
                               -1e300,
                               1e300,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               DBL_MAX,
                               DBL_TRUE_MIN};
    // Across 2000 scales, every fourth is logarithmic, even k are vertical and k divisible by 3
    // reversed, k divisible by 97 has lo = hi, and k divisible by 53 is one pixel long. Spans
    // range from 1e-6 to 1e8.
    for (int k = 0; k < 2000; ++k) {
        const bool log = k % 4 == 3;
        const double span = std::pow(10, -6 + 14 * unit(random));
        // Log scales get a positive low limit and a high limit up to about four decades above it.
        const double lo = log ? span * unit(random) : (unit(random) - 0.5) * 4 * span;
        const double hi = k % 97 == 0 ? lo : log ? lo * (1 + 1e4 * unit(random)) : lo + span;
        const int length = k % 53 == 0 ? 1 : 1 + static_cast<int>(unit(random) * 3000);
        const Scale s = Make(lo, hi, length, k % 2 == 0, log, k % 3 == 0);
        std::vector<double> values(std::begin(specials), std::end(specials));
        // The limits themselves and the values of both end pixels are also mapped.
        values.insert(values.end(), {lo, hi, s.PixelToValue(0), s.PixelToValue(length - 1)});
        for (int j = 0; j < 40; ++j) {
            // Half a pixel steps, where rounding turns, and their neighbouring doubles.
            const double at = log ? lo * std::pow(hi / lo, (j * 0.5 - 3) / std::max(1, length - 1))
                                  : lo + (j * 0.5 - 3) * (hi - lo) / std::max(1, length - 1);
            // The neighbouring doubles decide which side of a half pixel rounding takes.
            values.insert(values.end(),
                          {at, std::nextafter(at, -DBL_MAX), std::nextafter(at, DBL_MAX)});
            // A random value anywhere from one span below lo to two spans above it.
            values.push_back(lo + (unit(random) * 3 - 1) * (hi - lo));
        }
        for (double v : values) {
            // Pixels must agree exactly, not within a tolerance.
            ASSERT_EQ(s.ValueToPixel(v), ReferencePixel(s, v))
                << "value " << v << " on lo " << lo << " hi " << hi << " length " << length
                << (log ? " log" : "") << (s.vertical ? " vertical" : "")
                << (s.reverse ? " reversed" : "");
            ASSERT_EQ(s.ValueToPixelClamped(v),
                      std::clamp(ReferencePixel(s, v), 0, std::max(0, length - 1)));
        }
    }
}
