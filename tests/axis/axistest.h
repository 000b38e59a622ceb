// Helpers of the axis tests: real Qt mouse events and the answers to the limits dialog.
#pragma once

#include "axis/axis.h"
#include "axis/limitsdialog.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace axistest {

inline void Send(TAxis& axis, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                 Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(pos), QPointF(axis.mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&axis, &event);
}

inline void Press(TAxis& axis, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    Send(axis, QEvent::MouseButtonPress, pos, button, button);
}
inline void Move(TAxis& axis, QPoint pos, Qt::MouseButtons held = Qt::LeftButton) {
    Send(axis, QEvent::MouseMove, pos, Qt::NoButton, held);
}
inline void Release(TAxis& axis, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    Send(axis, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}
inline void DoubleClick(TAxis& axis, QPoint pos) {
    Send(axis, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
}

// Once the dialog is up, lets `edit` change its boxes and then presses OK or Cancel.
inline void AnswerDialog(TAxisLimitForm* form, bool ok,
                         std::function<void(TAxisLimitForm*)> edit = {}) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, form, ok, edit] {
        if (!form->Form()->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        if (edit)
            edit(form);
        (ok ? form->OkButton() : form->CancelButton())->click();
    });
    timer->start();
}

// An axis of the given position and size, shown so that it takes mouse input.
inline void Place(TAxis& axis, tposition position, int width, int height, double lo, double hi) {
    axis.SetPosition(position);
    axis.setFixedSize(width, height);
    axis.SetRange(lo, hi);
    axis.show();
}

} // namespace axistest
