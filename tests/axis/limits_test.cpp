// Limits, constraints and scale events of TAxis.
#include "axistest.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A new axis has the range 0 to 1, a 200 by 200 widget, the left position, a tick spacing aim of
// 40, marks of 5, both ends scrollable, and no middle drag or double click.
TEST(AxisLimits, DefaultsAndStoredVersusEffective) {
    TAxis axis;
    EXPECT_EQ(axis.LoValue(), 0);
    EXPECT_EQ(axis.HiValue(), 1);
    EXPECT_EQ(axis.width(), 200);
    EXPECT_EQ(axis.height(), 200);
    EXPECT_EQ(axis.Position(), posleft);
    EXPECT_EQ(axis.TickSpaceAim(), 40);
    EXPECT_EQ(axis.TickMarkSize(), 5);
    EXPECT_TRUE(axis.AllowLoScroll() && axis.AllowHiScroll());
    EXPECT_FALSE(axis.AllowMidScroll() || axis.AllowDoubleClick());

    // The maximum difference rewrites the stored high value; a later low value that
    // moves away keeps it stored and reads it through the constraint.
    axis.SetRange(0, 40);
    // The range 0 to 40 is wider than 10, so the stored high value becomes 0 + 10.
    axis.SetMaxValueDifference(10);
    EXPECT_EQ(axis.HiValue(), 10);
    axis.SetLoValue(-30);
    // The stored high value 10 lies 40 above the low value -30, so reading it gives -30 + 10.
    EXPECT_EQ(axis.HiValue(), -20);
    axis.SetMaxValueDifference(1e300);
    EXPECT_EQ(axis.HiValue(), 10); // the stored value was 10

    TAxis diff;
    diff.SetRange(3, 4);
    diff.SetMinValueDifference(5);
    // The range 3 to 4 is narrower than 5, so the high value becomes 3 + 5.
    EXPECT_EQ(diff.HiValue(), 8);
}

TEST(AxisLimits, ConstraintsAndIntegers) {
    struct Case {
        const char* what;
        double lo, hi;
        double minLo, maxLo, minHi, maxHi;
        bool isInteger;
        double effectiveLo, effectiveHi;
    };
    // 1e300 serves as a bound that no value in these cases reaches.
    const double big = 1e300;
    // Rounding in these cases: 0.4 goes to 0 and 2.5 to 2. The bounds -2.5 and 3.5 round inward to
    // -2 and 3, and those clamp -7 and 9. 1e200 and 1e250 come back unchanged.
    const Case cases[] = {
        {"integers round, ties to even", 0.4, 2.5, -big, big, -big, big, true, 0, 2},
        {"integer bounds round inward", -7, 9, -2.5, big, -big, 3.5, true, -2, 3},
        {"low clamped", -5, 10, -1, 2, -big, big, false, -1, 10},
        {"low above its maximum", 5, 10, -big, 2, -big, big, false, 2, 10},
        {"high clamped", 0, 10, -big, big, -big, 8, false, 0, 8},
        {"integers far out of the int range", 1e200, 1e250, -big, big, -big, big, true, 1e200,
         1e250},
    };
    for (const Case& c : cases) {
        TAxis axis;
        // The effective limits are read only after every setter has run, so the results show the
        // combined effect of integer rounding and all four bounds.
        axis.SetIsInteger(c.isInteger);
        axis.SetRange(c.lo, c.hi);
        axis.SetMinLoValue(c.minLo);
        axis.SetMaxLoValue(c.maxLo);
        axis.SetMinHiValue(c.minHi);
        axis.SetMaxHiValue(c.maxHi);
        EXPECT_EQ(axis.LoValue(), c.effectiveLo) << c.what;
        EXPECT_EQ(axis.HiValue(), c.effectiveHi) << c.what;
    }
}

TEST(AxisLimits, LogarithmicNeedsPositiveLimits) {
    TAxis axis;
    try {
        // The default low value is 0, so a log scale is refused; the error names the value, and
        // the flag stays off.
        axis.SetLogarithmic(true);
        FAIL() << "no error";
    } catch (const EAxisError& e) {
        EXPECT_STREQ(e.what(), "LoValue=0, must be >0 for log scale!");
    }
    EXPECT_FALSE(axis.Logarithmic());

    axis.SetRange(20, 20000);
    axis.SetLogarithmic(true);
    int events = 0;
    axis.OnScaleChanged = [&](TAxis*) { ++events; };
    // A limit the scale cannot show is refused and leaves the axis as it was.
    EXPECT_THROW(axis.SetLoValue(-1), EAxisError);
    EXPECT_EQ(axis.LoValue(), 20);
    try {
        // SetRange checks both values before it writes: the valid low value 10 is not applied
        // either.
        axis.SetRange(10, -0.5);
        FAIL() << "no error";
    } catch (const EAxisError& e) {
        EXPECT_STREQ(e.what(), "HiValue=-0.5, must be >0 for log scale!");
    }
    EXPECT_EQ(axis.LoValue(), 20);
    EXPECT_EQ(axis.HiValue(), 20000);
    EXPECT_EQ(events, 0);
    // log10(200 / 20) / log10(20000 / 20) is one third, or 66.7 pixels above the bottom of 200, so
    // the pixel counted from the top is 133.
    EXPECT_EQ(axis.ValueToPixel(200), 133); // 200 px high: one third up
}

TEST(AxisLimits, ScaleEventsAndTheGuard) {
    TAxis axis;
    int events = 0;
    axis.OnScaleChanged = [&](TAxis* sender) {
        EXPECT_EQ(sender, &axis);
        ++events;
    };
    axis.SetLoValue(0.5);
    // Writing the same value again is not a change, so no event is raised.
    axis.SetLoValue(0.5);
    EXPECT_EQ(events, 1);
    axis.SetRange(0.5, 1); // nothing changes
    EXPECT_EQ(events, 1);
    axis.SetRange(0, 2);
    EXPECT_EQ(events, 2);
    // The constraint writes the high limit, which already reads 3: no change to report.
    axis.SetMinHiValue(3);
    EXPECT_EQ(axis.HiValue(), 3);
    EXPECT_EQ(events, 2);
    axis.SetMinHiValue(-1e300);
    // The low value 0 is already below 100, so nothing is written and no event is raised.
    axis.SetMaxLoValue(100); // nothing to write
    EXPECT_EQ(events, 2);

    // A handler that adjusts the axis raises no nested event; Position is ignored.
    axis.OnScaleChanged = [&](TAxis* sender) {
        ++events;
        sender->SetHiValue(50);
        sender->SetRange(-1, 60);
        sender->SetPosition(posunder);
    };
    axis.SetLoValue(1);
    EXPECT_EQ(events, 3);
    EXPECT_EQ(axis.LoValue(), -1);
    EXPECT_EQ(axis.HiValue(), 60);
    EXPECT_EQ(axis.Position(), posleft);

    // The guard is cleared also when a handler fails.
    axis.OnScaleChanged = [](TAxis*) { throw std::runtime_error("handler failed"); };
    // The handler's exception passes straight through SetLoValue to the caller.
    EXPECT_THROW(axis.SetLoValue(2), std::runtime_error);
    axis.OnScaleChanged = [&](TAxis*) { ++events; };
    axis.SetLoValue(3);
    EXPECT_EQ(events, 4);
}

TEST(AxisLimits, MarkerStaysInsideTheLimits) {
    TAxis axis;
    axis.show();
    axis.SetMarkerValue(0.5);
    // When the range moves above the marker, the marker follows to the low limit 2; when the range
    // moves below it, to the high limit -5.
    axis.SetRange(2, 4);
    EXPECT_EQ(axis.MarkerValue(), 2);
    axis.SetRange(-10, -5);
    EXPECT_EQ(axis.MarkerValue(), -5);
    // On a left axis pixel 0 maps to the high limit, so the marker stays at -5.
    axis.SetMarkerPixel(0); // the top of a left axis
    EXPECT_EQ(axis.MarkerValue(), -5);
    EXPECT_EQ(axis.MarkerPixel(), 0);
}

// Every pair of extreme or special doubles goes through the setters. The limits must not be NaN,
// the tick count must stay within axis::kMaxTicks, the clamped pixel must lie inside the 300-pixel
// height, and mapping and rendering must return.
TEST(AxisLimits, AnyWrittenValueLeavesASaneAxis) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {nan, inf, -inf, 1e300, -1e300, DBL_MAX, -DBL_MAX, 5e-324, 0, 1};
    for (double a : values)
        for (double b : values) {
            TAxis axis;
            axis.resize(50, 300);
            axis.SetRange(a, b);
            axis.SetMinValueDifference(b);
            axis.SetMaxLoValue(a);
            const double lo = axis.LoValue();
            const double hi = axis.HiValue();
            EXPECT_FALSE(std::isnan(lo)) << a << " " << b;
            EXPECT_FALSE(std::isnan(hi)) << a << " " << b;
            EXPECT_LE(axis.GetTickCount(), axis::kMaxTicks);
            const int p = axis.ValueToPixelClamped(a);
            EXPECT_TRUE(p >= 0 && p < 300);
            (void)axis.PixelToValue(150);
            QImage image(axis.size(), QImage::Format_RGB32);
            axis.render(&image);
        }
}

TEST(AxisLimits, TickLabelIndexIsChecked) {
    TAxis axis;
    axis.SetPosition(posunder);
    axis.resize(361, 30);
    axis.SetRange(0, 40);
    EXPECT_EQ(axis.GetTickCount(), 10); // steps of 5 on 361 pixels
    // A new length asks for new ticks: steps of 20 on 101 pixels.
    axis.resize(101, 30);
    const int n = axis.GetTickCount();
    EXPECT_EQ(n, 4);
    // Labels are indexed from 0, and index 1 reads "20".
    EXPECT_EQ(axis.GetTickLabel(1), "20");
    EXPECT_EQ(axis.GetTickLabel(0), "0");
    // Both -1 and the count itself are refused, and the index is appended to the message.
    for (int bad : {-1, n}) {
        try {
            axis.GetTickLabel(bad);
            FAIL() << bad;
        } catch (const EAxisError& e) {
            EXPECT_EQ(std::string(e.what()), "Tickmark index out of range:" + std::to_string(bad));
        }
    }
}

} // namespace
