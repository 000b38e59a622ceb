#include "app/logwindow.h"

#include "app/settings.h"
#include "util/formmetrics.h"
#include "util/messagebox.h"

#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Form2");
    setWindowTitle("Data log");
    // Closing the main window ends the program, also while the log is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(FormFont());
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    SetTabStops();
    // Wide enough for a row of the 14 columns without scrolling sideways, and high enough
    // for the four lines that start a log and a few rows.
    const int width = 14 * static_cast<int>(Memo1->tabStopDistance()) +
                      Memo1->verticalScrollBar()->sizeHint().width() + 2 * Memo1->frameWidth() +
                      2 * static_cast<int>(Memo1->document()->documentMargin()) + 8;
    const int height = 10 * Memo1->fontMetrics().lineSpacing() +
                       Memo1->horizontalScrollBar()->sizeHint().height() + 2 * Memo1->frameWidth();
    resize(std::max(FormPixels(405), width), std::max(FormPixels(143), height));
    CentreOnScreen(this);
}

namespace {

const char* const kPlaceNames[] = {"LogWindowLeft", "LogWindowTop", "LogWindowWidth",
                                   "LogWindowHeight"};

} // namespace

QRect PlaceLogWindow(const QRect& main, const QSize& size, const QRect& screen) {
    const int w = std::min(size.width(), screen.width());
    const int h = std::min(size.height(), screen.height());
    const auto clampX = [&](int x) { return std::clamp(x, screen.left(), screen.right() + 1 - w); };
    const auto clampY = [&](int y) { return std::clamp(y, screen.top(), screen.bottom() + 1 - h); };
    if (main.bottom() + 1 + h <= screen.bottom() + 1)
        return {clampX(main.left()), main.bottom() + 1, w, h};
    if (main.right() + 1 + w <= screen.right() + 1)
        return {main.right() + 1, clampY(main.top()), w, h};
    if (main.left() - w >= screen.left())
        return {main.left() - w, clampY(main.top()), w, h};
    return {clampX(main.left()), screen.bottom() + 1 - h, w, h};
}

void TForm2::PlaceBeside(const QWidget& main) {
    if (placed_)
        return;
    placed_ = true;
    const QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    int place[4];
    for (int k = 0; k < 4; ++k)
        place[k] = ReadSettingInteger(kPlaceNames[k], -1);
    const QRect remembered(place[0], place[1], place[2], place[3]);
    // A remembered place counts while the window would still show on this screen.
    if (place[2] > 0 && place[3] > 0 && free.intersects(remembered)) {
        resize(remembered.size());
        move(remembered.topLeft());
        return;
    }
    const QRect frame = PlaceLogWindow(main.frameGeometry(), size(), free);
    resize(frame.size());
    move(frame.topLeft());
}

void TForm2::RememberPlace() {
    if (!placed_)
        return;
    const QRect where(pos(), size());
    const int place[4] = {where.x(), where.y(), where.width(), where.height()};
    for (int k = 0; k < 4; ++k)
        WriteSettingInteger(kPlaceNames[k], place[k]);
}

void TForm2::hideEvent(QHideEvent* event) {
    RememberPlace();
    QWidget::hideEvent(event);
}

// Tab stops as far apart as the widest texts a column typically holds (the note with its
// cents, a header with its unit, a negative value), so that the rows line up under the
// header.
void TForm2::SetTabStops() {
    const QFontMetrics metrics = Memo1->fontMetrics();
    int column = 0;
    for (const char* text : {"Eb3 -12 cent", "Ab3 +3.1 cent", "MDR [ml/s/s]", "-0.01234"})
        column = std::max(column, metrics.horizontalAdvance(text));
    Memo1->setTabStopDistance(column + metrics.horizontalAdvance("   "));
}

void TForm2::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && Memo1)
        SetTabStops();
}

QStringList TForm2::Lines() const {
    const QString text = Memo1->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split('\n');
    if (text.endsWith('\n'))
        lines.removeLast();
    return lines;
}

void TForm2::ClearLines() {
    Memo1->clear();
    unkept_ = false;
}

void TForm2::AddLine(const QString& line) {
    QString text = Memo1->toPlainText();
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    Memo1->setPlainText(text + line + '\n');
    Memo1->moveCursor(QTextCursor::End);
}

bool TForm2::HasRowAt(const QString& document, const QString& channel, const QString& time) const {
    const QStringList lines = Lines();
    if (lines.size() < 2 || lines[0] != document || lines[1] != channel)
        return false;
    // Behind the document, channel, start and header lines.
    for (qsizetype i = 4; i < lines.size(); ++i)
        if (lines[i].section('\t', 0, 0) == time)
            return true;
    return false;
}

void TForm2::AddRow(const QString& line) {
    AddLine(line);
    unkept_ = true;
}

void TForm2::CopyAll() {
    unkept_ = false;
    // Plain text only: the memo's own copy also offers the text as HTML, which a
    // spreadsheet prefers and pastes a whole row into one cell. The selection stays as
    // it is: a whole log left selected would be replaced by the next key typed into it.
    QGuiApplication::clipboard()->setText(Memo1->toPlainText());
}

bool TForm2::SaveTo(const QString& path) {
    QSaveFile file(path);
    const QByteArray bytes = Memo1->toPlainText().toUtf8();
    const bool ok =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!ok) {
        const QString reason = file.errorString();
        file.cancelWriting();
        MessageBoxText(
            ("The log could not be saved to " + QDir::toNativeSeparators(path) + ":\r" + reason)
                .toStdString(),
            "Orvik", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    lastPath_ = path;
    unkept_ = false;
    return true;
}

bool TForm2::Save() {
    const QString suggested = lastPath_.isEmpty() ? QDir::home().filePath("log.txt") : lastPath_;
    const QString path = ChooseSaveFile
                             ? ChooseSaveFile(suggested)
                             : QFileDialog::getSaveFileName(parentWidget(), "Save log", suggested,
                                                            "Text files (*.txt);;All files (*)");
    return !path.isEmpty() && SaveTo(path);
}

bool TForm2::MayQuit() {
    if (!unkept_)
        return true;
    switch (MessageBoxText("The log has rows that were neither saved nor copied.\r"
                           "Save the log before quitting?",
                           "Orvik", MB_SAVEDISCARDCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        return Save();
    case IDNO:
        return true;
    default:
        return false;
    }
}
