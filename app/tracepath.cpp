#include "app/tracepath.h"

#include <algorithm>

void TTracePath::Clear() {
    kept_.clear();
    columnOpen_ = previousLeft_ = havePending_ = false;
}

void TTracePath::CloseColumn() {
    if (!columnOpen_)
        return;
    Keep(columnX_, first_);
    if (low_ != first_)
        Keep(columnX_, low_);
    if (high_ != low_)
        Keep(columnX_, high_);
    Keep(columnX_, last_);
    columnOpen_ = false;
}

void TTracePath::Add(int x, double value) {
    if (x < 0) {
        // Lines between points left of the pane are invisible: keep the first point after
        // a visible one and the last before the next visible one.
        if (previousLeft_) {
            pending_ = {x, value};
            havePending_ = true;
        } else {
            CloseColumn();
            Keep(x, value);
        }
        previousLeft_ = true;
        return;
    }
    if (havePending_) {
        Keep(pending_.x, pending_.value);
        havePending_ = false;
    }
    previousLeft_ = false;
    if (columnOpen_ && x == columnX_) {
        low_ = std::min(low_, value);
        high_ = std::max(high_, value);
        last_ = value;
        return;
    }
    CloseColumn();
    columnOpen_ = true;
    columnX_ = x;
    first_ = low_ = high_ = last_ = value;
}

void TTracePath::Finish() {
    CloseColumn();
    if (havePending_) {
        Keep(pending_.x, pending_.value);
        havePending_ = false;
    }
}
