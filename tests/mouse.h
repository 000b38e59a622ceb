// Mouse gestures on a widget, delivered as real Qt events, for the window tests.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

inline void Mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                  QPoint at) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press, move with the button held (twice), release: what a user's drag delivers.
inline void Drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to) {
    Mouse(widget, QEvent::MouseButtonPress, button, button, from);
    Mouse(widget, QEvent::MouseMove, Qt::NoButton, button, (from + to) / 2);
    Mouse(widget, QEvent::MouseMove, Qt::NoButton, button, to);
    Mouse(widget, QEvent::MouseButtonRelease, button, Qt::NoButton, to);
}
