// What Orvik says when it cannot start: the folder through which it and the editor send
// each other messages is refused or its endpoint cannot be opened there.
#pragma once

#include <string>

// The message folder as the message layer chooses it ($ORVIK_MSG_DIR, the runtime folder,
// /dev/shm or /tmp), and why it cannot be used: empty when nothing is wrong with it.
struct TMessageFolderProblem {
    std::string folder;
    std::string reason;
};
TMessageFolderProblem MessageFolderProblem();

// The text of the message box shown when the application window could not be opened.
std::string StartFailureText(const TMessageFolderProblem& problem);

// Reports the failure on standard error and in a message box; returns the exit code.
int ReportStartFailure();
