// The data-log window: one editable memo that holds the log text. The main window
// drives it.
#pragma once

#include <QPlainTextEdit>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>

// Where the log window opens beside a main window at `main` (frames, in screen coordinates)
// on a screen whose free part is `screen`: below it where it fits there, else to its right,
// else to its left, else at the screen's bottom; always within the screen.
QRect PlaceLogWindow(const QRect& main, const QSize& size, const QRect& screen);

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
    // A measured row: a line that is work, unkept until the log is saved or copied.
    void AddRow(const QString& line);
    // Whether the log is one of this document and channel (its first two lines) and has a
    // row whose first column, the time, reads `time`.
    bool HasRowAt(const QString& document, const QString& channel, const QString& time) const;
    // Copies the whole text to the clipboard as plain text, leaving the selection alone.
    void CopyAll();

    // ---- keeping the log ----
    // Writes the log's text (tab-separated, as the clipboard gets it) to `path`: into a
    // temporary file beside it, renamed over it once whole. A failure is a message box
    // with the reason; false then, and the target is as it was.
    bool SaveTo(const QString& path);
    // Asks for a file name and saves there; false when cancelled or failed.
    bool Save();
    // The file dialog's stand-in (tests): the chosen path, or empty for Cancel.
    std::function<QString(const QString& suggested)> ChooseSaveFile;
    // Whether rows were logged since the log was last saved or copied.
    bool HasUnkeptRows() const { return unkept_; }
    // Before the program quits: true when it may, having asked (Save, Discard, Cancel)
    // when rows are unkept and saved them on Save.
    bool MayQuit();

    // ---- where it shows ----
    // Before it first shows: where the user last left it, or beside the main window.
    void PlaceBeside(const QWidget& main);
    // Keeps its place and size for the next run.
    void RememberPlace();

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void SetTabStops();
    bool unkept_ = false;
    bool placed_ = false;
    QString lastPath_;
};
