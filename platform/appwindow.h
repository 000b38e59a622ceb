// The application window of a Qt program: opens the endpoint for window messages and
// delivers its messages to the hooks on the GUI thread, from Qt's event loop.
#pragma once

#include "platform/winmsg.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace win {

class QtApplicationWindow : public QObject {
    Q_OBJECT
public:
    // Opens the endpoint with the given class name; Handle() is 0 when that failed.
    explicit QtApplicationWindow(const QString& className, QObject* parent = nullptr);
    // Closes the endpoint.
    ~QtApplicationWindow() override;

    HWND Handle() const { return handle_; }

private:
    void Serve();

    HWND handle_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace win
