#include "app/panes.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>
#include <algorithm>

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

int TStatusBar::TextMargin() {
    // The size grip keeps its room while it is hidden (as it is until the window shows,
    // and while it is maximized), so that the text's room does not depend on it.
    if (auto* grip = findChild<QSizeGrip*>()) {
        QSizePolicy policy = grip->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        grip->setSizePolicy(policy);
    }
    // Lays the bar out at a trial width, then as it was.
    const int trial = 1000;
    layout()->setGeometry(QRect(0, 0, trial, height()));
    const int margin = trial - panel_->contentsRect().width();
    layout()->setGeometry(rect());
    return margin;
}

void TPaneLabels::Add(int left, int top, const QString& text, const QColor& colour) {
    labels_.push_back({left, top, text, colour});
}

QRect TPaneLabels::Inside(const QRect& pane, const QRect& box) {
    // The left and top edges win where the pane is smaller than the text.
    const int left = std::max(pane.left(), std::min(box.left(), pane.right() + 1 - box.width()));
    const int top = std::max(pane.top(), std::min(box.top(), pane.bottom() + 1 - box.height()));
    return QRect(left, top, box.width(), box.height());
}

void TPaneLabels::Draw(QPainter& canvas, const QRect& pane, const QColor& background) {
    const QFontMetrics metrics = canvas.fontMetrics();
    for (const Label& label : labels_) {
        const QRect box =
            Inside(pane, QRect(label.left, label.top, metrics.horizontalAdvance(label.text),
                               metrics.height()));
        canvas.fillRect(box, background);
        canvas.setPen(label.colour);
        canvas.drawText(box.left(), box.top() + metrics.ascent(), label.text);
    }
    labels_.clear();
}
