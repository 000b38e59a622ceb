// The mapping between values and pixels.
#include "axis/scale.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using axis::Scale;

namespace {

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
                    EXPECT_EQ(s.ValueToPixel(back), p);
                }
            }
    EXPECT_DOUBLE_EQ(Make(10, 1000, 201, false, true).PixelToValue(100), 100);
}

TEST(AxisScale, PixelToValueIsClampedToTheLimits) {
    const Scale s = Make(0, 40, 361, false);
    EXPECT_EQ(s.PixelToValue(-50), 0);
    EXPECT_EQ(s.PixelToValue(1000), 40);
    EXPECT_EQ(Make(0, 40, 1, false).PixelToValue(0), 0); // one pixel: no mapping
    EXPECT_EQ(Make(5, 5, 100, false).PixelToValue(30), 5);
}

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
            EXPECT_LE(std::abs(static_cast<long long>(p)), 3'000'000'000LL);
            const int c = s.ValueToPixelClamped(v);
            EXPECT_GE(c, 0);
            EXPECT_LE(c, std::max(s.length - 1, 0));
            for (int pixel : {-5, 0, s.length / 2, s.length - 1, s.length + 5}) {
                const double u = s.PixelToValue(pixel);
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
