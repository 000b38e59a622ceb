// Keyboard shortcuts given as Windows virtual-key codes, as the family's programs store
// them, turned into Qt's key sequences.
#pragma once

#include <QKeySequence>
#include <cstdint>

namespace win {

// The key sequence of a menu shortcut code: the virtual-key code in the low byte, plus
// 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt. A key code that names no key a
// menu shortcut can use gives an empty sequence (no shortcut).
QKeySequence HotKeyToKeySequence(uint16_t hotKey);

} // namespace win
