/*
 * Explains why the program could not start by checking the message folder. It picks the folder the
 * way the message layer does, and tests in order that it exists, is a directory, belongs to this
 * user and is closed to group and others. It then builds a text that names the folder and the
 * first rule it breaks, and shows that text on standard error and in a message box.
 */
#include "app/startcheck.h"

#include "platform/winmsg.h"
#include "util/messagebox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same choice as the message layer's, so that the message names the folder it used.
std::string ChosenFolder() {
    std::string dir;
    if (const char* own = std::getenv(win::kMessageDirVariable); own && *own)
        dir = own;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        dir = std::string(runtime) + "/orvik";
    else if (struct stat shm{}; stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode))
        dir = "/dev/shm/orvik-" + std::to_string(geteuid());
    else
        dir = "/tmp/orvik-" + std::to_string(geteuid());
    // Trailing slashes are dropped so that "/x/" is reported as "/x"; a lone "/" is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string Octal(unsigned mode) {
    char text[8];
    // Masking drops the file-type bits: a directory mode of 040755 prints as "0755".
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

} // namespace

TMessageFolderProblem MessageFolderProblem() {
    TMessageFolderProblem problem{ChosenFolder(), {}};
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder counts as "not a folder".
    if (lstat(problem.folder.c_str(), &st) != 0)
        problem.reason = std::string("it cannot be created (") + std::strerror(errno) + ")";
    else if (!S_ISDIR(st.st_mode))
        problem.reason = "it is not a folder";
    else if (st.st_uid != geteuid())
        problem.reason = "it belongs to another user (uid " + std::to_string(st.st_uid) +
                         "), not to this one (uid " + std::to_string(geteuid()) + ")";
    else if ((st.st_mode & 077) != 0)
        problem.reason = "others may enter it (mode " + Octal(st.st_mode) +
                         "); it must be open to its owner only (mode 0700)";
    return problem;
}

std::string StartFailureText(const TMessageFolderProblem& problem) {
    // An empty reason means every folder check passed, so the failure is put down to the endpoint
    // itself.
    const std::string reason = problem.reason.empty()
                                   ? "the program's message endpoint could not be opened in it"
                                   : problem.reason;
    return "Orvik cannot start: it cannot use its message folder\r" + problem.folder + "\r" +
           "because " + reason + ".\r\rThe editor reaches Orvik through this folder. Make it " +
           "a folder of your own with mode 0700 (chmod 700), or point " + win::kMessageDirVariable +
           " at such a folder.";
}

int ReportStartFailure() {
    const std::string text = StartFailureText(MessageFolderProblem());
    std::string line = text;
    // The box text breaks lines with '\r'; standard error needs '\n'.
    for (char& c : line)
        if (c == '\r')
            c = '\n';
    std::fprintf(stderr, "orvik: %s\n", line.c_str());
    MessageBoxText(text, "Orvik", MB_OK | MB_ICONEXCLAMATION);
    return 1;
}
