#include "platform/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace win {

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < n && isBlank(commandLine[i]))
        ++i;
    if (i == n)
        return words;
    // The program: quoted as a whole, or up to the first blank.
    std::string program;
    if (commandLine[i] == '"') {
        const std::size_t close = commandLine.find('"', i + 1);
        const std::size_t end = close == std::string::npos ? n : close;
        program = commandLine.substr(i + 1, end - i - 1);
        i = close == std::string::npos ? n : close + 1;
    } else {
        while (i < n && !isBlank(commandLine[i]))
            program += commandLine[i++];
    }
    words.push_back(program);
    // The arguments.
    for (;;) {
        while (i < n && isBlank(commandLine[i]))
            ++i;
        if (i >= n)
            break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(commandLine[i]))) {
            if (commandLine[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && commandLine[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(slashes, '\\');
                }
            } else if (commandLine[i] == '"') {
                // "" inside quotes is one literal quote.
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += commandLine[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

namespace {

// The program's file: a name with a slash as it is, else the first executable file of
// that name on the PATH. Empty when there is none.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', from);
        std::string folder =
            folders.substr(from, colon == std::string::npos ? colon : colon - from);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return {};
        from = colon + 1;
    }
}

} // namespace

// The words go to the program byte for byte, whatever their encoding: a parameter that is
// not UTF-8 arrives as it was written. The program runs in a session of its own as the
// child of a short-lived intermediate process, so it is no child of this one; whether its
// start succeeded comes back through a pipe that its start closes.
UINT WinExec(const char* commandLine, UINT /*cmdShow*/) {
    if (commandLine == nullptr)
        return ERROR_FILE_NOT_FOUND_EXEC;
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words.front().empty())
        return ERROR_FILE_NOT_FOUND_EXEC;
    const std::string program = FindProgram(words.front());
    if (program.empty())
        return ERROR_FILE_NOT_FOUND_EXEC;
    // Everything the new processes need is made before they exist.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return ERROR_FILE_NOT_FOUND_EXEC;
    const pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return ERROR_FILE_NOT_FOUND_EXEC;
    }
    if (middle == 0) {
        close(report[0]);
        setsid();
        const pid_t tool = fork();
        if (tool == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(program.c_str(), argv.data());
            const int failure = errno;
            [[maybe_unused]] const ssize_t told = write(report[1], &failure, sizeof failure);
            _exit(127);
        }
        if (tool < 0) {
            const int failure = errno;
            [[maybe_unused]] const ssize_t told = write(report[1], &failure, sizeof failure);
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return got == 0 ? WINEXEC_STARTED : ERROR_FILE_NOT_FOUND_EXEC;
}

} // namespace win
