#include "app/tracepath.h"

#include <algorithm>

void TTracePath::Clear() {
    points_.clear();
    columnOpen_ = previousLeft_ = havePending_ = false;
}

void TTracePath::Append(QPoint point) {
    if (points_.isEmpty() || points_.back() != point)
        points_.append(point);
}

void TTracePath::CloseColumn() {
    if (!columnOpen_)
        return;
    for (int y : {first_, low_, high_, last_})
        Append({columnX_, y});
    columnOpen_ = false;
}

void TTracePath::Add(QPoint point) {
    if (point.x() < 0) {
        // Lines between points left of the pane are invisible: keep the first point after
        // a visible one and the last before the next visible one.
        if (previousLeft_) {
            pending_ = point;
            havePending_ = true;
        } else {
            CloseColumn();
            Append(point);
        }
        previousLeft_ = true;
        return;
    }
    if (havePending_) {
        Append(pending_);
        havePending_ = false;
    }
    previousLeft_ = false;
    if (columnOpen_ && point.x() == columnX_) {
        low_ = std::min(low_, point.y());
        high_ = std::max(high_, point.y());
        last_ = point.y();
        return;
    }
    CloseColumn();
    columnOpen_ = true;
    columnX_ = point.x();
    first_ = low_ = high_ = last_ = point.y();
}

const QVector<QPoint>& TTracePath::Points() {
    CloseColumn();
    if (havePending_) {
        Append(pending_);
        havePending_ = false;
    }
    return points_;
}
