// Dragging, the wheel and the double click, driven with real Qt mouse events.
#include "axistest.h"

#include "util/messagebox.h"

#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

using namespace axistest;

namespace {

// press and move are coordinates along the axis; lo2 and hi2 are the limits expected after the
// drag.
struct DragCase {
    const char* what;
    tposition position;
    int width, height;
    double lo, hi;
    bool mid, logarithmic;
    int press, move; // along the axis
    double lo2, hi2;
};

TEST(AxisMouse, DragStepsFollowThePointer) {
    // On 361 pixels, pressing at 300 and moving to 150 keeps the low end 0 and doubles the high
    // end to 80. On the vertical 101-pixel axis, the value at y = 80 is -0.1 + 1.6 * 21 / 101;
    // keeping the high end 1.5 and bringing that value to y = 40 gives -1.7. On the log axis,
    // halving the pixel distance doubles the decades, so 1000 becomes 10 * 100^2.
    const DragCase cases[] = {
        {"horizontal middle: shift", posunder, 361, 30, 0, 40, true, false, 180, 216,
         -36.0 / 361 * 40, 40 - 36.0 / 361 * 40},
        {"horizontal high end: stretch", posunder, 361, 30, 0, 40, false, false, 300, 150, 0, 80},
        {"vertical low end: stretch", posleft, 50, 101, -0.1, 1.5, false, false, 80, 40, -1.7, 1.5},
        {"vertical high end", posleft, 50, 101, 0, 10, false, false, 20, 60, 0,
         10.0 * (101 - 20) / (101 - 60)},
        {"press at the edge counts as 11 pixels in", posunder, 361, 30, 0, 40, false, false, 3, 22,
         40 - 40.0 * 350 / 339, 40},
        {"log high end", posunder, 301, 30, 10, 1000, false, true, 200, 100, 10,
         10 * std::pow(100.0, 2.0)},
        {"log middle", posunder, 301, 30, 10, 1000, true, true, 150, 180,
         10 * std::pow(100.0, -30.0 / 301), 1000 * std::pow(100.0, -30.0 / 301)},
    };
    for (const DragCase& c : cases) {
        TAxis axis;
        Place(axis, c.position, c.width, c.height, c.lo, c.hi);
        axis.SetAllowMidScroll(c.mid);
        if (c.logarithmic)
            axis.SetLogarithmic(true);
        const bool vertical = c.position == posleft;
        auto at = [&](int d) { return vertical ? QPoint(10, d) : QPoint(d, 10); };
        int changing = 0, changed = 0;
        axis.OnScaleChanging = [&](TAxis*) { ++changing; };
        axis.OnScaleChanged = [&](TAxis*) { ++changed; };
        Press(axis, at(c.press));
        // Each of the two moves raises one changing event; the changed event comes only on
        // release.
        Move(axis, at((c.press + c.move) / 2));
        Move(axis, at(c.move));
        EXPECT_NEAR(axis.LoValue(), c.lo2, 1e-9 * std::fabs(c.hi2 - c.lo2)) << c.what;
        EXPECT_NEAR(axis.HiValue(), c.hi2, 1e-9 * std::fabs(c.hi2 - c.lo2)) << c.what;
        EXPECT_EQ(changing, 2) << c.what;
        EXPECT_EQ(changed, 0) << c.what;
        Release(axis, at(c.move));
        EXPECT_EQ(changed, 1) << c.what;
        // The steps count from the press: moving back restores the range.
        Press(axis, at(c.press));
        Move(axis, at(c.move));
        // A press at 3 counts as 11, so returning to 11 undoes the second drag.
        Move(axis, at(std::max(c.press, 11))); // where the press counted
        Release(axis, at(c.press));
        EXPECT_NEAR(axis.HiValue(), c.hi2, 1e-9 * std::fabs(c.hi2 - c.lo2)) << c.what;
    }
}

TEST(AxisMouse, ZonesOfAVerticalAxisInThirds) {
    // 101 pixels: 11 ... 32 the high end, 33 ... 66 the middle, 67 ... 90 the low end.
    struct Case {
        int press;
        bool loMoves, hiMoves;
    };
    for (const Case c : {Case{3, false, true}, Case{32, false, true}, Case{33, true, true},
                         Case{66, true, true}, Case{67, true, false}, Case{100, true, false}}) {
        TAxis axis;
        Place(axis, posleft, 40, 101, 0, 100);
        axis.SetAllowMidScroll(true);
        int pressedAt = -1;
        axis.OnMouseDown = [&](TAxis*, Qt::MouseButton, Qt::KeyboardModifiers, int, int y) {
            pressedAt = y;
        };
        Press(axis, QPoint(5, c.press));
        // OnMouseDown reports the press after it has been pulled into the range 11 to 90.
        EXPECT_EQ(pressedAt, std::clamp(c.press, 11, 90));
        // A drag of 5 pixels is enough to show which limits move in the pressed zone.
        Move(axis, QPoint(5, std::clamp(c.press, 11, 90) + 5));
        Release(axis, QPoint(5, c.press));
        EXPECT_EQ(axis.LoValue() != 0, c.loMoves) << c.press;
        EXPECT_EQ(axis.HiValue() != 100, c.hiMoves) << c.press;
    }
}

TEST(AxisMouse, CursorsShowWhichEndMoves) {
    TAxis axis;
    Place(axis, posunder, 300, 30, 0, 1);
    auto cursorAt = [&](int x) {
        Move(axis, QPoint(x, 5), Qt::NoButton);
        return axis.cursor().hotSpot();
    };
    // Ids 1201 to 1203 have their hot spots on the vertical centre line, and 1204 to 1206 on the
    // horizontal one.
    const QPoint low = TAxis::Cursor(1205).hotSpot(), high = TAxis::Cursor(1204).hotSpot(),
                 middle = TAxis::Cursor(1206).hotSpot();
    EXPECT_EQ(low, QPoint(25, 15));
    EXPECT_EQ(high, QPoint(6, 15));
    EXPECT_EQ(cursorAt(20), low);
    EXPECT_EQ(cursorAt(280), high);
    axis.SetAllowMidScroll(true);
    // The middle cursor appears only once middle drag is allowed.
    EXPECT_EQ(cursorAt(150), middle);
    EXPECT_EQ(TAxis::Cursor(1201).hotSpot(), QPoint(15, 25));
    EXPECT_EQ(TAxis::Cursor(1202).hotSpot(), QPoint(15, 6));
    EXPECT_EQ(TAxis::Cursor(1203).hotSpot(), QPoint(15, 15));
    EXPECT_EQ(TAxis::Cursor(1201).pixmap().size(), QSize(32, 32));

    // Only the high end: it is the one that moves, wherever the press.
    axis.SetAllowLoScroll(false);
    EXPECT_EQ(cursorAt(20), high);
    // The value at x = 20 is 20 / 300 * 1, which is 1/15. Moving it to x = 40 with the low end
    // fixed gives a high end of 1/15 * 300 / 40.
    Press(axis, QPoint(20, 5));
    Move(axis, QPoint(40, 5));
    Release(axis, QPoint(40, 5));
    EXPECT_EQ(axis.LoValue(), 0);
    EXPECT_NEAR(axis.HiValue(), 0.5, 1e-12); // the value at 20 follows to 40
}

// A right-button drag raises changing and changed events as a left drag does, but leaves the
// limits alone.
TEST(AxisMouse, RightButtonDragChangesNothingButReports) {
    TAxis axis;
    Place(axis, posunder, 361, 30, 0, 40);
    int changing = 0, changed = 0;
    axis.OnScaleChanging = [&](TAxis*) { ++changing; };
    axis.OnScaleChanged = [&](TAxis*) { ++changed; };
    Press(axis, QPoint(300, 5), Qt::RightButton);
    Move(axis, QPoint(200, 5), Qt::RightButton);
    Move(axis, QPoint(150, 5), Qt::RightButton);
    Release(axis, QPoint(150, 5), Qt::RightButton);
    EXPECT_EQ(axis.HiValue(), 40);
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 1);
}

TEST(AxisMouse, DragsThatNoRangeCanFollowAreLeftOut) {
    TAxis axis;
    // Across 1e-300 to 1e300 on 301 pixels, one pixel spans about two decades, so a move of 100000
    // pixels would take the limits past the double range.
    Place(axis, posunder, 301, 30, 1e-300, 1e300);
    axis.SetLogarithmic(true);
    axis.SetAllowMidScroll(true);
    Press(axis, QPoint(150, 5));
    Move(axis, QPoint(100000, 5)); // would leave the double range
    EXPECT_EQ(axis.LoValue(), 1e-300);
    EXPECT_EQ(axis.HiValue(), 1e300);
    Release(axis, QPoint(150, 5));
}

TEST(AxisMouse, DoubleClickOpensTheLimitsDialog) {
    TAxis axis;
    Place(axis, posunder, 361, 30, 0, 40);
    int changed = 0;
    axis.OnScaleChanged = [&](TAxis*) { ++changed; };

    // Double clicks are not allowed yet, so nothing opens and no event is raised.
    DoubleClick(axis, QPoint(100, 5)); // not allowed: nothing opens
    EXPECT_EQ(changed, 0);

    axis.SetAllowDoubleClick(true);
    // Cancel raises one changed event, and the high value stays 40.
    AnswerDialog(axis.LimitForm(), false, [](TAxisLimitForm* f) { f->HighEdit()->setText("99"); });
    DoubleClick(axis, QPoint(100, 5));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(axis.HiValue(), 40);

    AnswerDialog(axis.LimitForm(), true, [](TAxisLimitForm* f) { f->HighEdit()->setText("50"); });
    DoubleClick(axis, QPoint(100, 5));
    // Changed limits with OK raise two events here: the limit change and the closing one.
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(axis.HiValue(), 50);

    AnswerDialog(axis.LimitForm(), true);
    DoubleClick(axis, QPoint(100, 5));
    EXPECT_EQ(changed, 4); // unchanged limits: only the closing event
}

TEST(AxisMouse, AQuickSecondPressIsAPressUnlessItOpensTheDialog) {
    TAxis axis;
    Place(axis, posunder, 361, 30, 0, 40);
    int changed = 0;
    axis.OnScaleChanged = [&](TAxis*) { ++changed; };
    // Qt turns a quick second press into a double click: without the dialog it grabs the
    // high end like any press, and the value 33.3 follows the pointer to x = 150.
    Press(axis, QPoint(300, 5));
    Release(axis, QPoint(300, 5));
    // With no dialog allowed, the double click acts as a fresh press on the high end at x = 300.
    DoubleClick(axis, QPoint(300, 5));
    Move(axis, QPoint(150, 5));
    Release(axis, QPoint(150, 5));
    EXPECT_NEAR(axis.HiValue(), 80, 1e-9);
    // Each release raised one changed event: the plain click and the drag.
    EXPECT_EQ(changed, 2);

    // A right double click opens no dialog, also where the left one would.
    axis.SetAllowDoubleClick(true);
    bool dialogShown = false;
    QObject watch;
    // The watch object ties the callback to this test; Cancel is clicked only if a dialog is
    // found, which keeps a wrong result from blocking the run.
    QTimer::singleShot(20, &watch, [&] {
        if (axis.LimitForm()->Form()->isVisible()) {
            dialogShown = true;
            axis.LimitForm()->CancelButton()->click();
        }
    });
    // The right double click is sent directly, because Press would not produce a double-click
    // event.
    Send(axis, QEvent::MouseButtonDblClick, QPoint(100, 5), Qt::RightButton, Qt::RightButton);
    Release(axis, QPoint(100, 5), Qt::RightButton);
    EXPECT_FALSE(dialogShown);
    EXPECT_NEAR(axis.HiValue(), 80, 1e-9);
}

TEST(AxisMouse, DialogValueALogAxisCannotShowIsReported) {
    TAxis axis;
    Place(axis, posunder, 361, 30, 20, 20000);
    axis.SetLogarithmic(true);
    axis.SetAllowDoubleClick(true);
    int changed = 0;
    axis.OnScaleChanged = [&](TAxis*) { ++changed; };
    std::string reported;
    // The responder catches the error text that the axis shows when the dialog's values are
    // refused.
    MessageBoxResponder previous =
        SetMessageBoxResponder([&](const std::string& text, const std::string&, uint16_t) {
            reported = text;
            return uint16_t{IDOK};
        });
    AnswerDialog(axis.LimitForm(), true, [](TAxisLimitForm* f) { f->LowEdit()->setText("-1"); });
    DoubleClick(axis, QPoint(100, 5));
    SetMessageBoxResponder(previous);
    // The refused limit raises no event and leaves the low value 20.
    EXPECT_EQ(reported, "LoValue=-1, must be >0 for log scale!");
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(axis.LoValue(), 20);
}

TEST(AxisMouse, WheelZoomsOutAroundThePointer) {
    auto wheel = [](TAxis& axis, QPoint pos, QPoint angle = QPoint(0, 120),
                    Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        QWheelEvent event(QPointF(pos), QPointF(axis.mapToGlobal(pos)), QPoint(), angle,
                          Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(&axis, &event);
        EXPECT_TRUE(event.isAccepted());
    };
    TAxis axis;
    Place(axis, posunder, 361, 30, 0, 40);
    int changed = 0;
    axis.OnScaleChanged = [&](TAxis*) { ++changed; };
    // One notch of 120 stretches both distances to the pointer's value by 1.2: 10 - 1.2 * 10 is -2
    // and 10 + 1.2 * 30 is 46.
    wheel(axis, QPoint(90, 5)); // the value 10
    EXPECT_NEAR(axis.LoValue(), -2, 1e-12);
    EXPECT_NEAR(axis.HiValue(), 46, 1e-12);
    EXPECT_EQ(changed, 1);
    // A touchpad gesture opens and closes with events that turn nothing.
    wheel(axis, QPoint(90, 5), QPoint(), Qt::ScrollBegin);
    wheel(axis, QPoint(90, 5), QPoint(), Qt::ScrollEnd);
    EXPECT_NEAR(axis.LoValue(), -2, 1e-12);
    EXPECT_NEAR(axis.HiValue(), 46, 1e-12);
    EXPECT_EQ(changed, 1);
    // A step of -15 also zooms out by 1.2, so the size and sign of the step do not change the
    // factor.
    wheel(axis, QPoint(90, 5), QPoint(0, -15));              // a small step back zooms out as well
    EXPECT_NEAR(axis.HiValue(), 46 + 0.2 * (46 - 10), 1e-9); // around the value 10 again

    // Logarithmic: the ratios to the pointer's value stretch, the limits stay positive.
    TAxis log;
    Place(log, posunder, 301, 30, 10, 1000);
    log.SetLogarithmic(true);
    // On 10 to 1000 over 301 pixels, the middle pixel reads 100; both decade distances of 1
    // stretch to 1.2.
    wheel(log, QPoint(150, 5)); // the value 100
    EXPECT_NEAR(log.LoValue(), 100 * std::pow(0.1, 1.2), 1e-9);
    EXPECT_NEAR(log.HiValue(), 100 * std::pow(10.0, 1.2), 1e-9);
}

} // namespace
