#include "app/logwindow.h"

#include "app/formmetrics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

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
    resize(FormPixels(405), FormPixels(143));
    CentreOnScreen(this);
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
