// The polyline of a trace, thinned without changing a pixel: where several points fall
// into one pixel column, only the first, the lowest, the highest and the last are kept
// (with a one-pixel pen they cover the same pixels as the whole run), and points left of
// the pane are kept only where the line enters or leaves it.
#pragma once

#include <QPoint>
#include <QVector>

class TTracePath {
public:
    void Clear();
    void Add(QPoint point);
    // The points to draw, in order.
    const QVector<QPoint>& Points();

private:
    void Append(QPoint point);
    void CloseColumn();

    QVector<QPoint> points_;
    bool columnOpen_ = false;
    int columnX_ = 0, first_ = 0, low_ = 0, high_ = 0, last_ = 0;
    bool previousLeft_ = false; // the previous point lay left of the pane
    bool havePending_ = false;  // a left point not yet appended
    QPoint pending_;
};
