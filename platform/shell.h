// Starting programs, in place of the Windows shell's program-launch call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win {

using UINT = uint32_t;

// Show states; a started program decides for itself how it shows on this platform.
constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;

// Results of WinExec: above 31 the program started.
constexpr UINT WINEXEC_STARTED = 33;
constexpr UINT ERROR_FILE_NOT_FOUND_EXEC = 2;

// Splits a Windows-style command line into the program and its arguments. The program is
// the first word, or everything between a leading double quote and the next one (no
// escapes there, so a folder may end with a backslash). Arguments are separated by blanks
// or tabs; double quotes group blanks into one argument; 2n backslashes before a quote
// give n backslashes, 2n+1 give n and a literal quote; other backslashes are kept.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Starts the program of the command line detached: it runs on after this program ends
// and is not its child. No shell is involved, so nothing in the arguments can start a
// second program. Answers WINEXEC_STARTED (33) when the program started and
// ERROR_FILE_NOT_FOUND_EXEC (2) when it is missing or cannot be run.
UINT WinExec(const char* commandLine, UINT cmdShow);

} // namespace win
