#include "app/tracepath.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

QImage Render(const QVector<QPoint>& points, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 0));
    if (points.size() == 1)
        painter.drawPoint(points[0]);
    else
        painter.drawPolyline(points.constData(), static_cast<int>(points.size()));
    return image;
}

// The pictures agree to the eye: a pixel that differs has an inked neighbour in the
// other picture (a point of the line drawn one way and not the other, which the line
// rasteriser does at some turns), and such pixels are rare.
void ExpectSameToTheEye(const QImage& thin, const QImage& all) {
    const auto inked = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
               image.pixel(x, y) != qRgb(255, 255, 255);
    };
    const auto inkedNear = [&](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (inked(image, x + dx, y + dy))
                    return true;
        return false;
    };
    int differing = 0, ink = 0;
    for (int y = 0; y < all.height(); ++y)
        for (int x = 0; x < all.width(); ++x) {
            ink += inked(all, x, y);
            if (all.pixel(x, y) == thin.pixel(x, y))
                continue;
            ++differing;
            const QImage& other = inked(all, x, y) ? thin : all;
            EXPECT_TRUE(inkedNear(other, x, y)) << "lone pixel at " << x << "," << y;
        }
    EXPECT_LE(differing * 100, ink) << differing << " of " << ink << " inked pixels differ";
}

// A trace as a pane meets it: x grows with the index at `perPixel` samples a pixel
// column, starting `offset` pixels left of the pane; the values are in flow units.
struct Sample {
    int x;
    double value;
};

std::vector<Sample> Trace(int count, double perPixel, int offset, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 0.015);
    std::vector<Sample> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back({static_cast<int>(std::floor(i / perPixel)) - offset,
                           0.15 + 0.1 * std::sin(i * 0.002) + noise(random)});
    return samples;
}

// Rows as a vertical axis gives them: larger values higher up.
int Row(double value) {
    return static_cast<int>(std::lround(110 - value * 400));
}

TEST(TracePath, ThinnedTraceDrawsTheSamePixels) {
    const QSize pane(400, 120);
    struct Case {
        double perPixel;
        int offset;
    };
    for (const Case c : {Case{40.96, 0}, Case{5, 0}, Case{2, 50}, Case{0.5, 0}, Case{30, 200}}) {
        const std::vector<Sample> trace = Trace(16385, c.perPixel, c.offset, 7);
        QVector<QPoint> all;
        TTracePath path;
        for (const Sample& s : trace) {
            all.append({s.x, Row(s.value)});
            path.Add(s.x, s.value);
        }
        const QVector<QPoint>& thin = path.Points(Row);
        SCOPED_TRACE(testing::Message() << c.perPixel << " samples a column, offset " << c.offset);
        ExpectSameToTheEye(Render(thin, pane), Render(all, pane));
        // At most four points a column are left.
        EXPECT_LE(thin.size(), 4 * (all.back().x() + c.offset + 1) + 2);
        if (c.perPixel > 8) {
            EXPECT_LT(thin.size(), all.size() / 2);
        }
    }
}

TEST(TracePath, KeepsSinglePointsAndEndsOnTheLastPoint) {
    const auto same = [](double v) { return static_cast<int>(v); };
    TTracePath path;
    path.Add(3, 4);
    EXPECT_EQ(path.Points(same), QVector<QPoint>({{3, 4}}));
    path.Clear();
    for (QPoint p : {QPoint{-9, 1}, QPoint{-5, 2}, QPoint{0, 3}, QPoint{0, 9}, QPoint{0, 5}})
        path.Add(p.x(), p.y());
    EXPECT_EQ(path.Points(same), QVector<QPoint>({{-9, 1}, {-5, 2}, {0, 3}, {0, 9}, {0, 5}}));
}

} // namespace
