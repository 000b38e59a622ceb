/*
 * Tests the path helpers, the message box routine, and CopyFileBuffered. MessageBoxScope installs
 * a responder that answers every box and records what was asked, then restores the previous
 * responder when it goes out of scope. The real Qt box is driven with QTimer callbacks that run
 * inside the box's own event loop. The copy tests cover content and file date, the overwrite
 * prompt, failure reports, and the refusal to copy anything that is not a regular file.
 */
#include "tests/testsupport.h"
#include "util/filecopy.h"
#include "util/messagebox.h"
#include "util/paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Holds the arguments of one message box call.
struct Asked {
    std::string text, caption;
    uint16_t flags;
};

// Answers every message box with `answer` and records what was asked.
class MessageBoxScope {
public:
    // The lambda captures this, so the scope must outlive every box shown while it is installed.
    // The destructor puts back the previous responder, so scopes can nest.
    explicit MessageBoxScope(uint16_t answer) {
        previous_ = SetMessageBoxResponder(
            [this, answer](const std::string& text, const std::string& caption, uint16_t flags) {
                asked.push_back({text, caption, flags});
                return answer;
            });
    }
    ~MessageBoxScope() { SetMessageBoxResponder(previous_); }
    // Entries are appended in call order.
    std::vector<Asked> asked;

private:
    MessageBoxResponder previous_;
};

void WriteFile(const std::string& path, const std::string& content) {
    // Binary mode writes bytes such as '\0' and '\r' unchanged, which the content comparison
    // relies on.
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Paths, ProgramWindowsAndShortPaths) {
    const std::string dir = ProgramDir();
    // ProgramDir is a folder that holds test_util, and the name has no trailing slash.
    EXPECT_TRUE(fs::exists(dir + "/test_util"));
    EXPECT_NE(dir.back(), '/');
    EXPECT_EQ(WindowsDir(), "/etc");
    // A path that does not exist comes back unchanged.
    EXPECT_EQ(ShortPathOf("/no/such/file.smp"), "/no/such/file.smp");
}

TEST(Paths, TempFileNamesAreNewEmptyFiles) {
    ScratchDir tmp;
    // TMPDIR is pointed at the scratch folder and restored before the checks, so other tests keep
    // their own temp folder.
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    const std::string a = MakeTempFileName("smp");
    const std::string b = MakeTempFileName("smp");
    // A prefix that contains a slash still yields a file directly in the temp folder.
    const std::string c = MakeTempFileName("a/b");
    const std::string d = MakeTempFileName("\xC3\xA4\xC3\xB6\xC3\xBC"); // three letters, six bytes
    old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");

    EXPECT_EQ(fs::path(a).parent_path(), fs::path(tmp.path()));
    // The name is "~" followed by the first two characters of the prefix: "smp" gives "~sm".
    EXPECT_EQ(fs::path(a).filename().string().substr(0, 3), "~sm");
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(fs::file_size(a), 0u);
    EXPECT_EQ(fs::path(c).parent_path(), fs::path(tmp.path()));
    // The prefix is cut after two letters, which here are four bytes, so the cut never falls
    // inside a multibyte letter.
    EXPECT_EQ(fs::path(d).filename().string().substr(0, 5), "~\xC3\xA4\xC3\xB6");
}

TEST(MessageBox, ResponderSeesTextCaptionAndStyle) {
    MessageBoxScope answer(IDYES);
    EXPECT_EQ(MessageBoxText("Really?", "Question", MB_YESNO | MB_ICONQUESTION), IDYES);
    ASSERT_EQ(answer.asked.size(), 1u);
    EXPECT_EQ(answer.asked[0].caption, "Question");
    // The flags arrive as the combined value 36 of MB_YESNO | MB_ICONQUESTION.
    EXPECT_EQ(answer.asked[0].flags, 36);
}

TEST(MessageBox, DefaultShowsAQtBox) {
    // Close the modal box the way a user would, from inside its own event loop.
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                EXPECT_EQ(box->text(), "line one\nline two");
                EXPECT_EQ(box->windowTitle(), "Caption");
                EXPECT_EQ(box->icon(), QMessageBox::Question);
                box->button(QMessageBox::No)->click();
            }
    });
    // The '\r' in the text shows as a line break, the flags 36 give the Question icon and Yes/No
    // buttons, and pressing No returns IDNO.
    EXPECT_EQ(MessageBoxText("line one\rline two", "Caption", 36), IDNO);
}

// A long text (a server's message, say) shows at most a screenful, its buttons in reach;
// the whole text is in the box's scrolling detail area.
TEST(MessageBox, ALongTextKeepsTheBoxOnTheScreenWithItsButtons) {
    std::string lines;
    // Builds '\r'-separated lines until the text passes 13000 characters.
    for (int line = 0; lines.size() < 13000; ++line)
        lines += "Line " + std::to_string(line) + " of the news about the new version.\r";
    const struct {
        const char* what;
        std::string text;
        const char* begins;
    } cases[] = {
        {"lines", lines + std::string(3000, 'x'), "Line 0 of the news"},
        {"one-long-word", "News: " + std::string(13000, 'x'), "News: xxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool seen = false;
        // The isVisible check skips boxes from earlier cases that are hidden but still listed as
        // top-level widgets.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                seen = true;
                const QRect screen = box->screen()->availableGeometry();
                EXPECT_LE(box->frameGeometry().height(), screen.height());
                EXPECT_LE(box->frameGeometry().width(), screen.width());
                for (QAbstractButton* button :
                     {box->button(QMessageBox::Yes), box->button(QMessageBox::No)}) {
                    ASSERT_NE(button, nullptr);
                    EXPECT_TRUE(button->isVisible());
                    // The button's rectangle, mapped into box coordinates, must lie inside the
                    // box, so the button is not cut off.
                    const QRect inBox(button->mapTo(box, QPoint(0, 0)), button->size());
                    EXPECT_TRUE(box->rect().contains(inBox)) << button->text().toStdString();
                }
                // The shown text is cut short and ends in an ellipsis, while the detailed text
                // holds the whole text with each '\r' turned into '\n'.
                EXPECT_TRUE(box->text().endsWith(QChar(0x2026)));
                EXPECT_TRUE(box->text().startsWith(c.begins));
                QString whole = QString::fromStdString(c.text);
                whole.replace('\r', '\n');
                EXPECT_EQ(box->detailedText().toStdString(), whole.toStdString());
                // A screenshot of each case is saved for viewing; the output folder is created
                // first.
                QDir().mkpath(ORVIK_TEST_OUTPUT);
                box->grab().save(QString(ORVIK_TEST_OUTPUT "/messagebox-long-") + c.what + ".png");
                box->button(QMessageBox::No)->click();
            }
        });
        EXPECT_EQ(MessageBoxText(c.text, "New version available", MB_YESNO | MB_ICONQUESTION),
                  IDNO);
        // This proves the callback found a visible box; otherwise none of the checks inside it
        // would have run.
        EXPECT_TRUE(seen);
    }
}

TEST(CopyFileBuffered, CopiesContentAndDate) {
    ScratchDir dir;
    // The size passes three multiples of 8192 and ends 17 bytes beyond, and the byte values (i·7
    // mod 256) vary, including zero.
    std::string content(3 * 8192 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    WriteFile(dir / "src", content);
    WriteFile(dir / "empty", "");
    // Setting the empty file's time to 1000000000 seconds means a matching time on dst2 shows the
    // date was copied, not that both files are simply new.
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, (dir / "empty").c_str(), past, 0);

    // An empty record at the end shows that no box was asked when the destinations did not exist.
    MessageBoxScope never(IDCANCEL);
    EXPECT_TRUE(CopyFileBuffered(dir / "src", dir / "dst", true));
    EXPECT_EQ(ReadFile(dir / "dst"), content);
    EXPECT_TRUE(CopyFileBuffered(dir / "empty", dir / "dst2", false));
    EXPECT_EQ(fs::file_size(dir / "dst2"), 0u);
    EXPECT_EQ(fs::last_write_time(dir / "dst2"), fs::last_write_time(dir / "empty"));
    EXPECT_TRUE(never.asked.empty());
}

TEST(CopyFileBuffered, ExistingDestination) {
    ScratchDir dir;
    WriteFile(dir / "src", "new");
    WriteFile(dir / "dst", "old content");
    {
        MessageBoxScope cancel(IDCANCEL);
        // Cancel returns false and leaves the old content. The caption names the destination, and
        // the text is the short message.
        EXPECT_FALSE(CopyFileBuffered(dir / "src", dir / "dst", true));
        ASSERT_EQ(cancel.asked.size(), 1u);
        EXPECT_EQ(cancel.asked[0].text, "File exists!");
        EXPECT_EQ(cancel.asked[0].caption, "Overwrite " + (dir / "dst") + "?");
        EXPECT_EQ(cancel.asked[0].flags, MB_OKCANCEL);
        EXPECT_EQ(ReadFile(dir / "dst"), "old content");
    }
    {
        MessageBoxScope ok(IDOK);
        EXPECT_TRUE(CopyFileBuffered(dir / "src", dir / "dst", true));
        EXPECT_EQ(ReadFile(dir / "dst"), "new");
    }
    WriteFile(dir / "src", "newer");
    MessageBoxScope never(IDCANCEL);
    // With false the existing file is overwritten with no prompt.
    EXPECT_TRUE(CopyFileBuffered(dir / "src", dir / "dst", false));
    EXPECT_EQ(ReadFile(dir / "dst"), "newer");
    EXPECT_TRUE(never.asked.empty());
}

TEST(CopyFileBuffered, FailuresAreReportedAndLoseNothing) {
    ScratchDir dir;
    WriteFile(dir / "src", "precious");
    struct Case {
        std::string source, dest;
    };
    // The last two cases reach the same file by two spellings of its path.
    const Case cases[] = {
        {dir / "missing", dir / "dst"},         // source cannot be opened
        {dir / "src", dir / "no/such/dir/dst"}, // destination cannot be created
        {dir / "src", dir / "src"},             // copying a file onto itself
        {dir / "src", dir / "./src"},
    };
    for (const auto& c : cases) {
        MessageBoxScope ok(IDOK);
        EXPECT_FALSE(CopyFileBuffered(c.source, c.dest, true)) << c.dest;
        // back() is checked because a single call may ask more than one box.
        ASSERT_FALSE(ok.asked.empty());
        EXPECT_EQ(ok.asked.back().text, "Copy error!");
        EXPECT_EQ(ok.asked.back().caption, "Error copying " + c.source + " to " + c.dest + "!");
        EXPECT_EQ(ok.asked.back().flags, MB_OK);
        // With false the call fails too; whether a box is shown is not checked here.
        EXPECT_FALSE(CopyFileBuffered(c.source, c.dest, false));
    }
    // The source is unchanged, and the missing-source case created no destination.
    EXPECT_EQ(ReadFile(dir / "src"), "precious");
    EXPECT_FALSE(fs::exists(dir / "dst"));
}

// A pipe waits for its other end and a device may never end: only regular files are
// copied, and the copy returns at once.
TEST(CopyFileBuffered, RefusesWhatIsNotARegularFile) {
    ScratchDir dir;
    WriteFile(dir / "src", "precious");
    // PipeInPlace opens both ends after 2 s, so a copy that waits on the pipe shows up as
    // exceeding the 1 s limit instead of hanging the test.
    PipeInPlace pipe(dir / "pipe");
    const auto start = std::chrono::steady_clock::now();
    // The cases are a pipe as the source or the destination, an endless device, a folder as the
    // source, and /dev/null as the destination.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "pipe", dir / "dst"}, {dir / "src", dir / "pipe"}, {"/dev/zero", dir / "dst"},
        {dir.path(), dir / "dst"},   {dir / "src", "/dev/null"},
    };
    for (const auto& [source, dest] : cases) {
        MessageBoxScope ok(IDOK);
        EXPECT_FALSE(CopyFileBuffered(source, dest, false)) << source << " to " << dest;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(dir / "dst"));
    // The pipe was not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

TEST(CopyFileBuffered, ShortWriteFails) {
    // Every write to /dev/full fails, so this test checks that a failed write returns false and,
    // with false, asks no box.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    WriteFile(dir / "src", std::string(100, 'x'));
    MessageBoxScope ok(IDOK);
    EXPECT_FALSE(CopyFileBuffered(dir / "src", "/dev/full", false));
    EXPECT_TRUE(ok.asked.empty());
}

} // namespace
