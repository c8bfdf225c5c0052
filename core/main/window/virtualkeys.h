#pragma once
// Service hot keys are defined by Windows virtual-key codes, the numbers the
// configurations and the people who set a system up know. This maps a Qt key
// event to that code.
//
// The code names the physical key, not the character it types: Shift+1 ("!")
// is still the 1 key (49), Shift+/ ("?") is still 191, and letters give their
// upper-case code whatever the Shift state.
//
// The keys of the number row and the punctuation keys are told by their
// place on the keyboard, as Windows tells them: the X key code of the event
// (XKB key codes, the same on X11 and Wayland) names the key, and the code is
// that of the key in that place on a US keyboard. So the number-row key 1 is
// 49 on AZERTY too (where it types "&"), and the key right of the German "Ä"
// is 220 whatever it types. Letter keys follow the layout (the German Z key
// is 90 where it stands). Without a key code (synthetic events) the typed
// symbol decides, as a US keyboard would type it.
//
// Keypad keys: Qt reports them with the same key value as the main keys
// (Qt::Key_1, Qt::Key_Plus, ...) and sets Qt::KeypadModifier on the event.
// That modifier alone tells them apart: with it the keypad digits give
// 96..105, + 107, - 109, * 106, / 111 and the decimal key 110. With Num Lock
// off the keypad sends navigation keys (Qt::Key_Home, Qt::Key_Insert, ...),
// which map like the main navigation keys, as Windows does.
#include <Qt>
#include <QtGlobal>

class QKeyEvent;

namespace korvel {

// Windows virtual-key codes that the program gives a meaning to.
namespace vk {
inline constexpr int Back = 8;
inline constexpr int Tab = 9;
inline constexpr int Return = 13;
inline constexpr int Escape = 27;
inline constexpr int Space = 32;
inline constexpr int Prior = 33;
inline constexpr int Next = 34;
inline constexpr int End = 35;
inline constexpr int Home = 36;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Execute = 43;
inline constexpr int Insert = 45;
inline constexpr int Delete = 46;
inline constexpr int Key0 = 48;  // 48..57: the digit keys of the main block
inline constexpr int KeyA = 65;  // 65..90: the letter keys
inline constexpr int Numpad0 = 96; // 96..105: the keypad digits
inline constexpr int Multiply = 106;
inline constexpr int Add = 107;
inline constexpr int Subtract = 109;
inline constexpr int Decimal = 110;
inline constexpr int Divide = 111;
inline constexpr int F1 = 112; // 112..135: F1..F24
inline constexpr int OemSemicolon = 186; // ; :
inline constexpr int OemPlus = 187;      // = +
inline constexpr int OemComma = 188;     // , <
inline constexpr int OemMinus = 189;     // - _
inline constexpr int OemPeriod = 190;    // . >
inline constexpr int Oem2 = 191;         // / ?
inline constexpr int Oem3 = 192;         // ` ~
inline constexpr int Oem4 = 219;         // [ {
inline constexpr int Oem5 = 220;         // \ |
inline constexpr int Oem6 = 221;         // ] }
inline constexpr int Oem7 = 222;         // ' "
inline constexpr int Oem102 = 226;       // the extra key of ISO keyboards, < > |
} // namespace vk

// The virtual-key code of a Qt key (a Qt::Key value) with the event's
// modifiers; only Qt::KeypadModifier matters. 0 for a key without a code.
int WindowsVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);

// The code of the number-row or punctuation key at an X key code; 0 for any
// other key.
int PositionVirtualKey(quint32 xkbKeycode);

// The code of a key event: the key's place for the number row and the
// punctuation keys, else WindowsVirtualKey of its Qt key.
int WindowsVirtualKey(const QKeyEvent &event);

} // namespace korvel
