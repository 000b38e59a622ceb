// The limits dialog: its boxes, captions, fallbacks and the decimal separator.
#include "axistest.h"

#include "tests/testsupport.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

using namespace axistest;

namespace {

// The expected rectangles fix the dialog's layout in pixels, so any change to a box or button
// position makes this test fail. A new form starts hidden with OK as the default button.
TEST(AxisLimitsDialog, BuiltWithItsCaptionsAndGeometry) {
    TAxisLimitForm form;
    EXPECT_EQ(form.Form()->windowTitle(), "Axis limits");
    EXPECT_EQ(form.HighLabel()->text(), "High value");
    EXPECT_EQ(form.LowLabel()->text(), "Low value");
    EXPECT_EQ(form.HighEdit()->geometry(), QRect(4, 20, 157, 21));
    EXPECT_EQ(form.LowEdit()->geometry(), QRect(4, 64, 157, 21));
    EXPECT_EQ(form.OkButton()->geometry(), QRect(4, 96, 75, 25));
    EXPECT_EQ(form.CancelButton()->geometry(), QRect(88, 96, 75, 25));
    EXPECT_EQ(form.OkButton()->text(), "&Ok");
    EXPECT_EQ(form.CancelButton()->text(), "&Cancel");
    EXPECT_TRUE(form.OkButton()->isDefault());
    EXPECT_FALSE(form.Form()->isVisible());

    TAxis axis;
    // The axis text is added to both labels after a space.
    axis.SetAxisText("[ms]");
    EXPECT_EQ(axis.LimitForm()->HighLabel()->text(), "High value [ms]");
    EXPECT_EQ(axis.LimitForm()->LowLabel()->text(), "Low value [ms]");
    axis.LimitForm()->SetHigh(40);
    axis.LimitForm()->SetLow(0);
    // grab() renders the form without showing it; save() fails if the output folder is missing,
    // which is why mkpath runs first.
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    const QImage picture = axis.LimitForm()->Form()->grab().toImage();
    EXPECT_TRUE(picture.save(ORVIK_TEST_OUTPUT "/axis-limits-dialog.png"));
}

TEST(AxisLimitsDialog, FallbacksAndSeparator) {
    struct Case {
        const char* what;
        char separator;
        double low, high;
        const char* shownLow;
        const char* shownHigh;
        const char* typedLow; // nullptr: left as shown
        const char* typedHigh;
        double gotLow, gotHigh;
    };
    // SetLow and SetHigh show up to 15 significant digits. Text that does not parse, an empty box,
    // or a number outside the double range keeps the value that was set. Spaces around a number
    // are accepted. Under a comma separator "1.75" is refused, yet "2,5E1" reads as 25.
    const Case cases[] = {
        {"unchanged", '.', 0, 40, "0", "40", nullptr, nullptr, 0, 40},
        {"15 significant digits", '.', 0.12345678901234567, 1, "0.123456789012346", "1", nullptr,
         nullptr, 0.123456789012346, 1},
        {"letters keep the value shown", '.', 0, 40, "0", "40", "abc", "50", 0, 50},
        {"empty box", '.', -3, 40, "-3", "40", "", "1e3", -3, 1000},
        {"beyond the double range", '.', 1, 2, "1", "2", "1e400", "-1e999", 1, 2},
        {"comma locale", ',', 0.5, 2.25, "0,5", "2,25", "1,75", " 3 ", 1.75, 3},
        {"a dot where the locale has a comma", ',', 0.5, 2.25, "0,5", "2,25", "1.75", "2,5E1", 0.5,
         25},
    };
    for (const Case& c : cases) {
        // The form is built inside the scope, so it uses that case's separator.
        DecimalSeparatorScope separator(c.separator);
        TAxisLimitForm form;
        form.SetLow(c.low);
        form.SetHigh(c.high);
        EXPECT_EQ(form.LowEdit()->text().toStdString(), c.shownLow) << c.what;
        EXPECT_EQ(form.HighEdit()->text().toStdString(), c.shownHigh) << c.what;
        if (c.typedLow)
            form.LowEdit()->setText(c.typedLow);
        if (c.typedHigh)
            form.HighEdit()->setText(c.typedHigh);
        // GetLow and GetHigh read the box text; if it does not parse, they fall back to the value
        // given by SetLow or SetHigh.
        EXPECT_DOUBLE_EQ(form.GetLow(), c.gotLow) << c.what;
        EXPECT_DOUBLE_EQ(form.GetHigh(), c.gotHigh) << c.what;
    }
}

TEST(AxisLimitsDialog, ExecuteReportsTheButton) {
    TAxisLimitForm form;
    // Execute blocks in the dialog's own loop, so the answer has to be set up first; its timer
    // checks every 5 ms until the form is visible.
    AnswerDialog(&form, true);
    EXPECT_TRUE(form.Execute());
    AnswerDialog(&form, false);
    EXPECT_FALSE(form.Execute());
}

TEST(AxisLimitsDialog, TypedLimitsReachTheAxis) {
    TAxis axis;
    Place(axis, posunder, 361, 30, 0, 40);
    axis.SetAllowDoubleClick(true);
    // A low value above the high one is passed on; the axis reads high = low.
    AnswerDialog(axis.LimitForm(), true, [](TAxisLimitForm* f) {
        EXPECT_EQ(f->HighEdit()->text(), "40");
        EXPECT_EQ(f->LowEdit()->text(), "0");
        f->LowEdit()->setText("60");
    });
    // Double clicks are allowed here, so this opens the dialog, and the edit lambda runs while it
    // is up.
    DoubleClick(axis, QPoint(100, 5));
    EXPECT_EQ(axis.LoValue(), 60);
    EXPECT_EQ(axis.HiValue(), 60);
}

} // namespace
