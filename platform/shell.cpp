#include "platform/shell.h"

#include <QProcess>
#include <QStringList>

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

UINT WinExec(const char* commandLine, UINT /*cmdShow*/) {
    if (commandLine == nullptr)
        return ERROR_FILE_NOT_FOUND_EXEC;
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words.front().empty())
        return ERROR_FILE_NOT_FOUND_EXEC;
    QStringList arguments;
    for (std::size_t k = 1; k < words.size(); ++k)
        arguments << QString::fromStdString(words[k]);
    // Qt reports a program that could not be executed, and leaves no child to reap.
    return QProcess::startDetached(QString::fromStdString(words.front()), arguments)
               ? WINEXEC_STARTED
               : ERROR_FILE_NOT_FOUND_EXEC;
}

} // namespace win
