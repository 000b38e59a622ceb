#include "util/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace {

uint16_t SafestAnswer(uint16_t flags) {
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

uint16_t ShowQtMessageBox(const std::string& text, const std::string& caption, uint16_t flags) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return SafestAnswer(flags); // nobody to ask without a GUI

    QString body = QString::fromStdString(text);
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(body);
    switch (flags & 0xF0) {
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return SafestAnswer(flags);
    }
}

MessageBoxResponder& Responder() {
    static MessageBoxResponder responder;
    return responder;
}

} // namespace

uint16_t MessageBoxText(const std::string& text, const std::string& caption, uint16_t flags) {
    const MessageBoxResponder& responder = Responder();
    return responder ? responder(text, caption, flags) : ShowQtMessageBox(text, caption, flags);
}

MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder) {
    MessageBoxResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}
