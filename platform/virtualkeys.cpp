/*
 * Maps a menu shortcut code to a Qt key sequence. The low byte picks the key: range checks cover
 * letters, digits, function keys and the number pad's digits, and a switch covers the rest. The
 * high bits then add Shift, Ctrl and Alt. Number-pad keys carry the keypad modifier, which keeps
 * them apart from the main keyboard's digits and signs. A low byte outside these cases returns an
 * empty sequence before any modifier is looked at.
 */
#include "platform/virtualkeys.h"

namespace win {

QKeySequence HotKeyToKeySequence(uint16_t hotKey) {
    // The bits between the low byte and 0x2000 are never read; only the low byte and 0x2000,
    // 0x4000 and 0x8000 count.
    const int vk = hotKey & 0xFF;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    if (vk >= 'A' && vk <= 'Z')
        key = Qt::Key_A + (vk - 'A');
    else if (vk >= '0' && vk <= '9')
        key = Qt::Key_0 + (vk - '0');
    else if (vk >= 0x70 && vk <= 0x87) // F1 to F24
        key = Qt::Key_F1 + (vk - 0x70);
    else if (vk >= 0x60 && vk <= 0x69) { // the number pad's digits
        // For example, 0x65 gives Key_5 with the keypad modifier.
        key = Qt::Key_0 + (vk - 0x60);
        modifiers |= Qt::KeypadModifier;
    } else {
        switch (vk) {
        case 0x08:
            key = Qt::Key_Backspace;
            break;
        case 0x09:
            key = Qt::Key_Tab;
            break;
        case 0x0D:
            key = Qt::Key_Return;
            break;
        case 0x1B:
            key = Qt::Key_Escape;
            break;
        case 0x20:
            key = Qt::Key_Space;
            break;
        case 0x21:
            key = Qt::Key_PageUp;
            break;
        case 0x22:
            key = Qt::Key_PageDown;
            break;
        case 0x23:
            key = Qt::Key_End;
            break;
        case 0x24:
            key = Qt::Key_Home;
            break;
        case 0x25:
            key = Qt::Key_Left;
            break;
        case 0x26:
            key = Qt::Key_Up;
            break;
        case 0x27:
            key = Qt::Key_Right;
            break;
        case 0x28:
            key = Qt::Key_Down;
            break;
        case 0x2D:
            key = Qt::Key_Insert;
            break;
        case 0x2E:
            key = Qt::Key_Delete;
            break;
        case 0x6A:
            key = Qt::Key_Asterisk;
            modifiers |= Qt::KeypadModifier;
            break;
        case 0x6B:
            key = Qt::Key_Plus;
            modifiers |= Qt::KeypadModifier;
            break;
        case 0x6D:
            key = Qt::Key_Minus;
            modifiers |= Qt::KeypadModifier;
            break;
        case 0x6E:
            key = Qt::Key_Period;
            modifiers |= Qt::KeypadModifier;
            break;
        case 0x6F:
            key = Qt::Key_Slash;
            modifiers |= Qt::KeypadModifier;
            break;
        case 0xBA:
            key = Qt::Key_Semicolon;
            break;
        case 0xBB:
            key = Qt::Key_Equal;
            break;
        case 0xBC:
            key = Qt::Key_Comma;
            break;
        // This is the main keyboard's minus; 0x6D above gives the same key, told apart only by the
        // keypad modifier.
        case 0xBD:
            key = Qt::Key_Minus;
            break;
        case 0xBE:
            key = Qt::Key_Period;
            break;
        case 0xBF:
            key = Qt::Key_Slash;
            break;
        case 0xC0:
            key = Qt::Key_QuoteLeft;
            break;
        case 0xDB:
            key = Qt::Key_BracketLeft;
            break;
        case 0xDC:
            key = Qt::Key_Backslash;
            break;
        case 0xDD:
            key = Qt::Key_BracketRight;
            break;
        case 0xDE:
            key = Qt::Key_Apostrophe;
            break;
        default:
            // Returns before the modifier bits, so a code that sets only modifiers gives no
            // shortcut.
            return {};
        }
    }
    // For example, 0x4053 is Ctrl with 'S' (0x53), which gives Ctrl+S.
    if (hotKey & 0x2000)
        modifiers |= Qt::ShiftModifier;
    if (hotKey & 0x4000)
        modifiers |= Qt::ControlModifier;
    if (hotKey & 0x8000)
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

} // namespace win
