#include "app/logwindow.h"

#include "util/formmetrics.h"
#include "util/messagebox.h"

#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>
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
    resize(FormPixels(405), FormPixels(143));
    CentreOnScreen(this);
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
