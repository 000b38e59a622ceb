// Modal message boxes with a plain text, a caption and a style.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Styles: buttons in the low four bits, icon in the next four.
enum : uint16_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    // Save, Discard and Cancel for work not yet kept: they answer IDYES, IDNO, IDCANCEL.
    MB_SAVEDISCARDCANCEL = 0x8,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};

// The buttons that close a box.
enum : uint16_t { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Answers a message box: given text, caption and style, returns the button chosen.
using MessageBoxResponder =
    std::function<uint16_t(const std::string& text, const std::string& caption, uint16_t flags)>;

// Shows the box (through the responder) and returns the button that closed it. In the
// text "\r" is a line break.
uint16_t MessageBoxText(const std::string& text, const std::string& caption, uint16_t flags);

// Replaces the responder (tests answer questions this way) and returns the previous
// one; an empty responder restores the default, a QMessageBox.
MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder);
