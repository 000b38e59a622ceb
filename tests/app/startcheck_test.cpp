/*
 * Checks the start-up report for a message folder that the message layer will not use.
 * MessageFolderScope sets the environment variable that win::MessageDir reads and puts the old
 * value back when it is destroyed, so each case builds its scope before it queries the message
 * layer. For every refused folder, ReportStartFailure must return a non-zero code and give the
 * same details in exactly one message box and on standard error. A folder created with mode 0700
 * has to come back from MessageFolderProblem with its path and an empty reason.
 */
#include "app/startcheck.h"
#include "platform/winmsg.h"
#include "tests/testsupport.h"
#include "util/messagebox.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Points the message layer at `folder` for the life of the object.
class MessageFolderScope {
public:
    explicit MessageFolderScope(const std::string& folder) {
        // If the variable was unset, previous_ stays empty.
        if (const char* old = std::getenv(win::kMessageDirVariable))
            previous_ = old;
        // The last argument 1 replaces any value that is already set.
        setenv(win::kMessageDirVariable, folder.c_str(), 1);
    }
    // Writes back whatever value the constructor found, so a test that runs later sees the same
    // setting.
    ~MessageFolderScope() { setenv(win::kMessageDirVariable, previous_.c_str(), 1); }

private:
    std::string previous_;
};

// A folder that the message layer refuses says why, names the folder, and is shown in a
// message box and on standard error before the program ends with a failure.
TEST(StartFailure, ARefusedMessageFolderIsShownWithItsReason) {
    ScratchDir scratch;
    const std::string open = scratch / "open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is masked by the process umask, so chmod is needed to really give others the
    // 0777 bits.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string file = scratch / "file";
    // A FIFO is a path that exists but is not a directory, which produces the "not a folder"
    // reason.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); // not a folder
    // There are three ways to be refused: bits that let others in, a path that is not a folder,
    // and a path whose parent is missing, so creating it fails with ENOENT.
    const struct {
        std::string folder, reason;
    } cases[] = {
        {open, "others may enter it (mode 0777)"},
        {file, "it is not a folder"},
        {scratch / "missing/deeper", "it cannot be created (No such file or directory)"},
    };
    for (const auto& c : cases) {
        MessageFolderScope scope(c.folder);
        EXPECT_EQ(win::MessageDir(), ""); // the message layer refuses it
        std::vector<std::string> shown;
        // The responder takes the place of the real message box and records caption, flags and
        // text in one string. The old responder is put back before any EXPECT runs, so later tests
        // get it again.
        const MessageBoxResponder previous = SetMessageBoxResponder(
            [&](const std::string& text, const std::string& caption, uint16_t flags) {
                shown.push_back(caption + " | " + std::to_string(flags) + " | " + text);
                return IDOK;
            });
        // Capturing only around ReportStartFailure keeps other output out of the check.
        testing::internal::CaptureStderr();
        const int code = ReportStartFailure();
        const std::string error = testing::internal::GetCapturedStderr();
        SetMessageBoxResponder(previous);
        EXPECT_NE(code, 0);
        ASSERT_EQ(shown.size(), 1u);
        // rfind(..., 0) == 0 means the entry starts with the caption followed by the flags MB_OK |
        // MB_ICONEXCLAMATION.
        EXPECT_EQ(shown[0].rfind("Orvik | " + std::to_string(MB_OK | MB_ICONEXCLAMATION), 0), 0u);
        // The "chmod 700" hint has to appear for all three reasons, including the FIFO and the
        // missing path.
        for (const std::string& part : {c.folder, c.reason, std::string("chmod 700")}) {
            EXPECT_NE(shown[0].find(part), std::string::npos) << shown[0];
            EXPECT_NE(error.find(part), std::string::npos) << error;
        }
    }
}

// A folder that only the owner may enter passes both checks.
TEST(StartFailure, AFolderOfOurOwnHasNoProblem) {
    ScratchDir scratch;
    const std::string own = scratch / "own";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    MessageFolderScope scope(own);
    EXPECT_EQ(win::MessageDir(), own);
    const TMessageFolderProblem problem = MessageFolderProblem();
    EXPECT_EQ(problem.folder, own);
    EXPECT_EQ(problem.reason, "");
}

} // namespace
