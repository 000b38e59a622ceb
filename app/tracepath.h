// The polyline of a trace, thinned without changing a pixel: where several points fall
// into one pixel column, only the first, the lowest, the highest and the last are kept
// (with a one-pixel pen they cover the same pixels as the whole run), and points left of
// the pane are kept only where the line enters or leaves it. Values are mapped to pixel
// rows only for the points kept: on a monotone (linear) value axis the lowest and the
// highest value of a column give its outermost rows.
#pragma once

#include "app/tracecolumns.h"

#include <QPainter>
#include <QPoint>
#include <QVector>
#include <vector>

class TTracePath {
public:
    void Clear();
    // The next point of the trace: its pixel column and its value.
    void Add(int x, double value);
    // Adds the samples of the runs in order, value(i) being the value of sample i.
    template <typename Value> void AddRuns(const TTraceColumns& columns, Value value) {
        const std::span<const TTraceColumns::Run> runs = columns.Runs();
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const int end = r + 1 < runs.size() ? runs[r + 1].first : columns.End();
            for (int i = runs[r].first; i < end; ++i)
                Add(runs[r].x, value(i));
        }
    }
    // The points to draw, in order, with each kept value mapped by `row` (monotone).
    template <typename Row> const QVector<QPoint>& Points(Row row) {
        Finish();
        points_.clear();
        for (const Kept& k : kept_) {
            const QPoint p(k.x, row(k.value));
            if (points_.isEmpty() || points_.back() != p)
                points_.append(p);
        }
        return points_;
    }
    // Draws the points as a polyline with the painter's pen (a single point as a point).
    template <typename Row> void Draw(QPainter& canvas, Row row) {
        const QVector<QPoint>& points = Points(row);
        if (points.size() == 1)
            canvas.drawPoint(points[0]);
        else
            canvas.drawPolyline(points.constData(), static_cast<int>(points.size()));
    }

private:
    struct Kept {
        int x;
        double value;
    };
    void Keep(int x, double value) { kept_.push_back({x, value}); }
    void CloseColumn();
    void Finish();

    std::vector<Kept> kept_;
    QVector<QPoint> points_;
    bool columnOpen_ = false;
    int columnX_ = 0;
    double first_ = 0, low_ = 0, high_ = 0, last_ = 0;
    bool previousLeft_ = false; // the previous point lay left of the pane
    bool havePending_ = false;  // a left point not yet kept
    Kept pending_{};
};
