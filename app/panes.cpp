#include "app/panes.h"

#include <QMouseEvent>
#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    if (!OnPaint)
        return;
    QPainter canvas(this);
    OnPaint(this, canvas);
}

namespace {
void Forward(const TPaintBox::TMouseEvent& handler, TPaintBox* sender, QMouseEvent* event) {
    if (handler) {
        const QPoint p = event->position().toPoint();
        handler(sender, event->buttons(), p.x(), p.y());
    }
}
} // namespace

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    Forward(OnMouseDown, this, event);
}
void TPaintBox::mouseMoveEvent(QMouseEvent* event) {
    Forward(OnMouseMove, this, event);
}
void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    Forward(OnMouseUp, this, event);
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), panel_(new QLabel(this)) {
    panel_->setMinimumWidth(50);
    panel_->setTextFormat(Qt::PlainText);
    panel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(panel_, 1);
}
