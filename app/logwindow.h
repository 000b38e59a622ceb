// The data-log window: one editable memo that holds the log text. The main window
// drives it.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1 = nullptr;

    // The memo's lines: each line of the text ends with a line break, and a text without
    // a final break still counts its last line.
    QStringList Lines() const;
    void ClearLines();
    void AddLine(const QString& line);
    // Copies the whole text to the clipboard as plain text, leaving the selection alone.
    void CopyAll();

protected:
    void changeEvent(QEvent* event) override;

private:
    void SetTabStops();
};
