#include "util/messagebox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace {

uint16_t SafestAnswer(uint16_t flags) {
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
    case MB_SAVEDISCARDCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

// The part of Text that a box shows in its body: at most about half a screen of lines
// (the lines that the box's width will wrap counted too), cut with an ellipsis. Runs of
// characters without a blank get places to break, so the box keeps within the screen's
// width. The text is left whole when it fits.
QString Screenful(const QString& text, const QWidget& box, bool& cut) {
    constexpr int kLineChars = 70; // about what a box's line holds before it wraps
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 600;
    const int lineHeight = std::max(1, QFontMetrics(box.font()).lineSpacing());
    const int mostLines = std::max(4, screenHeight / 2 / lineHeight);
    QString shown;
    int lines = 0;
    cut = false;
    const QStringList paragraphs = text.split('\n');
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        QString paragraph;
        int run = 0; // characters since the last blank
        for (const QChar c : paragraphs[i]) {
            run = c.isSpace() ? 0 : run + 1;
            if (run > kLineChars) {
                paragraph += QChar(0x200B); // a zero-width place to break
                run = 1;
            }
            paragraph += c;
        }
        const int wrapped =
            std::max<int>(1, static_cast<int>((paragraph.size() + kLineChars - 1) / kLineChars));
        if (lines + wrapped > mostLines) {
            // What still fits of this paragraph, then the ellipsis.
            const qsizetype room = static_cast<qsizetype>(mostLines - lines) * kLineChars;
            if (room > 0)
                shown += paragraph.left(room);
            shown += QChar(0x2026);
            cut = true;
            return shown;
        }
        lines += wrapped;
        shown += paragraph;
        if (i + 1 < paragraphs.size())
            shown += '\n';
    }
    return shown;
}

uint16_t ShowQtMessageBox(const std::string& text, const std::string& caption, uint16_t flags) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return SafestAnswer(flags); // nobody to ask without a GUI

    QString body = QString::fromStdString(text);
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption));
    // A long text shows a screenful; the whole is in the detail area, which scrolls.
    bool cut = false;
    box.setText(Screenful(body, box, cut));
    if (cut)
        box.setDetailedText(body);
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
    case MB_SAVEDISCARDCANCEL:
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
    case QMessageBox::Save:
        return IDYES;
    case QMessageBox::No:
    case QMessageBox::Discard:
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
