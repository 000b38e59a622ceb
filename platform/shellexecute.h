// The shell's "open" verb and the help system, handed to the desktop.
//
// ShellExecuteA "open" passes http, https and mailto addresses to the desktop's handler
// for them (the browser, the mail program); any other address (a local file, a program,
// another scheme) is not opened. The help file, a local HTML manual, opens in the
// browser through OpenHelpFile. Both go through one replaceable desktop call, so tests
// see what would be opened without starting a browser.
#pragma once

#include "platform/winmsg.h"

#include <cstdint>
#include <functional>
#include <string>

namespace win {

using HINSTANCE = intptr_t;

// Show states; the desktop decides how the opened program shows itself.
constexpr int SW_SHOWDEFAULT = 10;

// Results below 33 are failures (the Windows numbers).
constexpr HINSTANCE SE_ERR_FNF = 2;          // nothing to open (an empty address)
constexpr HINSTANCE SE_ERR_NOASSOC = 31;     // not an address this program hands over
constexpr HINSTANCE SE_ERR_ACCESSDENIED = 5; // the desktop refused to open it
constexpr HINSTANCE kShellExecuteDone = 42;  // any value above 32 means success

// Whether the address is an http, https or mailto address that "open" hands over.
bool IsOpenableAddress(const std::string& address);
// Whether the address is an http or https address with a host.
bool IsWebAddress(const std::string& address);

// Opens File with Verb ("open" or empty, which means "open"). Parameters and Directory
// must be empty (nothing else is passed to a browser). Returns a value above 32 when the
// address was handed to the desktop. The parent window and the show state are accepted
// for the callers' sake; the desktop places what it opens.
HINSTANCE ShellExecuteA(HWND parent, const char* verb, const char* file, const char* parameters,
                        const char* directory, int showCmd);

// The application's help file (a local HTML manual); empty when there is none.
void SetApplicationHelpFile(const std::string& path);
const std::string& ApplicationHelpFile();
// Shows the contents of the application's help file in the browser; false when there is
// no help file or the desktop refused.
bool OpenHelpFile();

// The desktop call: hands an address (a URL as text) to the desktop's handler and says
// whether that worked. Replacing it returns the previous one; an empty one restores the
// default (QDesktopServices).
using DesktopOpener = std::function<bool(const std::string& url)>;
DesktopOpener SetDesktopOpener(DesktopOpener opener);

} // namespace win
