/*
 * Feeds the application window's messages into Qt's event loop: a readable descriptor or a
 * posted-message wakeup runs Serve on the GUI thread, which calls ServeApplicationWindow.
 */
#include "platform/appwindow.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

namespace win {

QtApplicationWindow::QtApplicationWindow(const QString& className, QObject* parent)
    : QObject(parent) {
    handle_ = CreateApplicationWindow(className.toStdString());
    // On failure neither notifier nor wakeup is set up, which the destructor's matching early
    // return relies on.
    if (handle_ == 0)
        return;
    notifier_ = new QSocketNotifier(ApplicationWindowDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QtApplicationWindow::Serve);
    // Messages posted to us while a send was waiting are handled once control is back
    // in the event loop.
    QPointer<QtApplicationWindow> self(this);
    // The QPointer makes a wakeup arriving after destruction do nothing.
    SetPostedMessageWakeup([self] {
        if (self)
            QMetaObject::invokeMethod(self.data(), &QtApplicationWindow::Serve,
                                      Qt::QueuedConnection);
    });
}

QtApplicationWindow::~QtApplicationWindow() {
    if (handle_ == 0)
        return;
    delete notifier_;
    SetPostedMessageWakeup({});
    DestroyApplicationWindow();
}

void QtApplicationWindow::Serve() {
    // Serves only while the current application window is still the one opened here.
    if (handle_ != 0 && ApplicationWindow() == handle_)
        ServeApplicationWindow();
}

} // namespace win
