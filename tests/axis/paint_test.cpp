// The axis drawn offscreen in each position; the pictures are kept in the test output.
#include "axistest.h"

#include "util/formmetrics.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Mid-grey background (192 per channel). Dark() reads it as light. The marker check below expects
// 255 - 192 = 63 per channel where the marker inverts it.
const QColor kBackground(192, 192, 192);

// A pixel counts as ink when its grey level is under 128. The background reads light, while the
// inverted background along the marker line reads dark, which is why the stray count skips that
// line.
bool Dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// One offscreen rendering. leastLabels is the fewest label boxes the layout check must find; the
// narrow cases lower it to 1 because their longer labels are left out.
struct PaintCase {
    const char* name;
    tposition position;
    int width, height;
    double lo, hi;
    bool logarithmic, music;
    QString text;
    bool marker;
    double markerValue;
    bool applicationFont = false; // else 11 pixels
    std::size_t leastLabels = 2;
};

TEST(AxisPaint, EachPositionLaysOutTicksLabelsAndText) {
    const PaintCase cases[] = {
        {"left-linear", posleft, 60, 300, -0.1, 1.5, false, false, "V", true, 0.7},
        {"right-linear", posright, 60, 300, -1000, 500, false, false, "dV", false, 0},
        {"over-linear", posover, 600, 40, 0, 40, false, false, "[ms]", false, 0},
        {"under-linear", posunder, 361, 40, 0, 40, false, false, "[ms]", true, 20.5},
        {"under-log", posunder, 1000, 40, 20, 20000, true, false, "[Hz]", true, 1000},
        {"left-music", posleft, 60, 400, 200, 1000, true, true, "", false, 0},
        {"right-log", posright, 70, 300, 0.01, 100, true, false, "", true, 0.5},
        // The main window's value axes were 37 pixels wide: labels wider than the room
        // beside the tick marks are left out, never drawn cut (a "-0.005" cut to ".005").
        {"left-narrow", posleft, 37, 150, -0.0123, 0.0045, false, false, "", false, 0, true, 1},
        {"right-narrow", posright, 37, 150, -0.0123, 0.0045, false, false, "", false, 0, true, 1},
    };
    // The output directory must exist before image.save() can write into it; a failed save fails
    // the case by name.
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    for (const PaintCase& c : cases) {
        TAxis axis;
        QFont font = FormFont();
        // A fixed 11-pixel font keeps label widths, and so the expected layout, the same on every
        // machine; only applicationFont cases use FormFont() as it is.
        if (!c.applicationFont)
            font.setPixelSize(11);
        axis.SetFont(font);
        axis.SetBackgroundColor(kBackground);
        axistest::Place(axis, c.position, c.width, c.height, c.lo, c.hi);
        if (c.logarithmic)
            axis.SetLogarithmic(true);
        axis.SetMusicScale(c.music);
        axis.SetAxisText(c.text);
        axis.SetMarkerValue(c.markerValue);
        axis.SetMarkerVisible(c.marker);
        // The image has the axis's own size, so image coordinates are axis coordinates and Dark()
        // can be asked at tick pixels directly.
        QImage image(axis.size(), QImage::Format_RGB32);
        axis.render(&image);
        EXPECT_TRUE(image.save(QString(ORVIK_TEST_OUTPUT "/axis-%1.png").arg(c.name))) << c.name;

        // base is the first pixel across the axis where tick marks begin: w - tm on a left axis
        // and h - tm on an over axis, where the marks touch the plot side, and 0 on right and
        // under axes.
        const bool vertical = c.position == posleft || c.position == posright;
        const int w = c.width, h = c.height, tm = axis.TickMarkSize();
        const int length = vertical ? h : w;
        const int base = c.position == posleft ? w - tm : c.position == posover ? h - tm : 0;
        // -10 is never a pixel along the axis, so without a marker the "along == markerPixel"
        // tests below match nothing.
        const int markerPixel = c.marker ? axis.MarkerPixel() : -10;
        const axis::TickList& ticks = axis.Ticks();
        // ASSERT returns from the whole test, so a case with too few ticks stops the cases after
        // it as well.
        ASSERT_GT(ticks.Count(), 2) << c.name;

        // A tick mark at each mapped pixel inside the axis.
        for (int i = 0; i < ticks.Count(); ++i) {
            const int p = ticks.pixels[i];
            // Linear ticks store clamped pixels and logarithmic ones unclamped pixels, so a log
            // tick past the end keeps a pixel outside 0 ... length - 1 and is skipped just below.
            ASSERT_EQ(p, c.logarithmic ? axis.ValueToPixel(ticks.values[i])
                                       : axis.ValueToPixelClamped(ticks.values[i]))
                << c.name;
            // Ticks outside the axis cannot be checked, and the one under the marker line has been
            // inverted.
            if (p < 0 || p >= length || p == markerPixel)
                continue;
            for (int k = 0; k < tm; ++k)
                EXPECT_TRUE(vertical ? Dark(image, base + k, p) : Dark(image, p, base + k))
                    << c.name << " tick " << i << " at " << p;
        }

        // Where text may stand: the boxes of the labels the painting rules keep, and the
        // axis text. The boxes must not overlap, each must hold text, and no text may
        // stand outside them.
        const QFontMetrics metrics(font);
        // The boxes are rebuilt from the font metrics with the same placement rules the painting
        // is expected to follow, so a moved label shows up as stray ink or an empty box.
        const int th = metrics.height();
        std::vector<QRect> boxes;
        const int textWidth = metrics.horizontalAdvance(c.text);
        QRect textBox;
        // The axis text sits at the top corner of a vertical axis (left- or right-aligned by
        // side), and at the right end of a horizontal one, on the label row.
        if (!c.text.isEmpty())
            textBox = vertical ? QRect(c.position == posleft ? 0 : w - textWidth, 0, textWidth, th)
                               : QRect(w - textWidth, c.position == posover ? base - th : base + tm,
                                       textWidth, th);
        // limit is where labels must stop: below the axis text row on a vertical axis (0 without
        // text), and left of the axis text on a horizontal one.
        const int limit = vertical ? (c.text.isEmpty() ? 0 : th) : w - textWidth;
        for (int i = 0; i < ticks.Count(); ++i) {
            const QString label = QString::fromStdString(ticks.labels[i]);
            if (label.isEmpty())
                continue;
            const int lw = metrics.horizontalAdvance(label);
            const int p = ticks.pixels[i];
            QRect box;
            if (vertical) {
                // Labels are centred on their tick; one that would reach above limit or past the
                // bottom is not expected to be painted.
                if (p - th / 2 < limit || p + th / 2 >= h)
                    continue;
                // On a right axis the label starts one pixel past the tick marks; on a left axis
                // it ends tm pixels before base, so its right edge is at w - 2*tm - 1.
                box = QRect(c.position == posright ? tm + 1 : base - tm - lw, p - th / 2, lw, th);
                if (box.left() < 0 || box.right() >= w)
                    continue; // no room beside the tick marks
            } else {
                if (p - lw / 2 < 0 || p + lw / 2 >= limit)
                    continue;
                box = QRect(p - lw / 2, c.position == posover ? base - th : base + tm, lw, th);
            }
            // Only the last kept box is compared, so labels are accepted in tick order, the same
            // greedy rule the painting uses.
            if (!boxes.empty() && boxes.back().intersects(box))
                continue; // left out by the painting too
            boxes.push_back(box);
        }
        ASSERT_GE(boxes.size(), c.leastLabels) << c.name;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // Each box must lie wholly inside the picture; the ink search below still guards
            // pixel() with contains().
            EXPECT_TRUE(image.rect().contains(boxes[i])) << c.name << " label box " << i;
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j])) << c.name;
            bool inked = false;
            for (int y = boxes[i].top(); y <= boxes[i].bottom() && !inked; ++y)
                for (int x = boxes[i].left(); x <= boxes[i].right() && !inked; ++x)
                    inked = image.rect().contains(x, y) && Dark(image, x, y);
            EXPECT_TRUE(inked) << c.name << " label box " << i;
        }
        if (!textBox.isNull()) {
            bool inked = false;
            for (int y = textBox.top(); y <= textBox.bottom(); ++y)
                for (int x = textBox.left(); x <= textBox.right(); ++x)
                    inked |= Dark(image, x, y);
            EXPECT_TRUE(inked) << c.name << " axis text";
        }
        // stray counts dark pixels outside the tick band, the marker line, and every box grown by
        // one pixel each way; any such pixel means text or marks were drawn where no rule allows
        // them.
        int stray = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int along = vertical ? y : x;
                const int across = vertical ? x : y;
                if (!Dark(image, x, y) || along == markerPixel ||
                    (across >= base && across < base + tm))
                    continue;
                bool inside = textBox.adjusted(-1, -1, 1, 1).contains(x, y);
                for (const QRect& box : boxes)
                    inside |= box.adjusted(-1, -1, 1, 1).contains(x, y);
                stray += !inside;
            }
        EXPECT_EQ(stray, 0) << c.name;

        // The marker inverts the background along its line.
        if (c.marker) {
            int inverted = 0;
            const QRgb expected = qRgb(255 - 192, 255 - 192, 255 - 192);
            // Only more than half the line must match, since tick marks and label ink crossing the
            // line invert to other colours.
            for (int k = 0; k < (vertical ? w : h); ++k)
                inverted += (vertical ? image.pixel(k, markerPixel)
                                      : image.pixel(markerPixel, k)) == expected;
            EXPECT_GT(inverted, (vertical ? w : h) / 2) << c.name;
        }
    }
}

// 0 ... 40 on 361 pixels puts value 10 at pixel 10 * 360 / 40 = 90, so column 90 holds the marker
// line.
TEST(AxisPaint, MovingTheMarkerRestoresThePicture) {
    TAxis axis;
    axis.SetBackgroundColor(kBackground);
    axistest::Place(axis, posunder, 361, 40, 0, 40);
    QImage before(axis.size(), QImage::Format_RGB32);
    axis.render(&before);
    axis.SetMarkerVisible(true);
    axis.SetMarkerValue(10);
    QImage with(axis.size(), QImage::Format_RGB32);
    axis.render(&with);
    EXPECT_NE(with.pixel(90, 2), before.pixel(90, 2));
    // Two moves in a row: the second starts from an already moved marker, and column 90 must end
    // up exactly as before the marker was shown.
    axis.SetMarkerValue(30);
    axis.SetMarkerValue(31);
    QImage after(axis.size(), QImage::Format_RGB32);
    axis.render(&after);
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(after.pixel(90, y), before.pixel(90, y)) << y;
}

TEST(AxisPaint, AutosizeFitsTheText) {
    TAxis vertical;
    QFont font;
    font.setPixelSize(11);
    vertical.SetFont(font);
    vertical.SetAutosize(true);
    // The 11-pixel font makes the expected width the width of "12345" plus a constant; that
    // constant is 5 for a default axis and becomes 7 once the tick mark size is set to 7 (see
    // below).
    EXPECT_EQ(vertical.width(), QFontMetrics(font).horizontalAdvance("12345") + 5);
    TAxis horizontal;
    horizontal.SetPosition(posunder);
    horizontal.SetFont(font);
    horizontal.SetTickMarkSize(7);
    horizontal.SetAutosize(true);
    // The height is the font height times 4/3, in integer division, plus the tick mark size; a
    // 13-pixel line, for example, gives 17 + 7 = 24.
    EXPECT_EQ(horizontal.height(), QFontMetrics(font).height() * 4 / 3 + 7);

    // The size is set, not locked: with Autosize off the form sizes the axis again.
    vertical.SetAutosize(false);
    // With Autosize off, resize() must take effect and later layout must not undo it.
    vertical.resize(120, 300);
    EXPECT_EQ(vertical.size(), QSize(120, 300));
    // Turning the horizontal axis into a left one with Autosize on refits the width, now with its
    // tick mark size of 7.
    horizontal.SetPosition(posleft);
    horizontal.SetAutosize(true);
    EXPECT_EQ(horizontal.width(), QFontMetrics(font).horizontalAdvance("12345") + 7);
    // Autosize on a vertical axis fits only the width; the height stays free for the form.
    horizontal.resize(horizontal.width(), 250);
    EXPECT_EQ(horizontal.height(), 250);
}

} // namespace
