#include "app/logwindow.h"

#include "util/formmetrics.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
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
}

void TForm2::AddLine(const QString& line) {
    QString text = Memo1->toPlainText();
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    Memo1->setPlainText(text + line + '\n');
    Memo1->moveCursor(QTextCursor::End);
}

void TForm2::CopyAll() {
    // Plain text only: the memo's own copy also offers the text as HTML, which a
    // spreadsheet prefers and pastes a whole row into one cell. The selection stays as
    // it is: a whole log left selected would be replaced by the next key typed into it.
    QGuiApplication::clipboard()->setText(Memo1->toPlainText());
}
