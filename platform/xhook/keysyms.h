#pragma once
// Windows virtual-key codes of X key symbols, as the keyboard plug-in's
// settings name keys (13 Enter, 37 ... 40 the arrows, 96 ... 105 the keypad
// digits).
#include <cstdint>

namespace korvel::xhook {

// The virtual-key code of a key symbol; 0 for a symbol without one.
int32_t VirtualKeyOfKeySym(unsigned long keysym) noexcept;

} // namespace korvel::xhook
