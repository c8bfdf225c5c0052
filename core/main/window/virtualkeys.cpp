/*
 * Turns a Qt key event into a Windows virtual-key code by trying tables in order. The event
 * overload looks up the key's place first, unless the key is a letter or on the keypad, and
 * otherwise passes the Qt key to the other overload, which tries the keypad, the digit, letter and
 * function key ranges, the control keys and last the symbols. Each helper answers 0 for no match,
 * which works as a signal because no code in use is 0.
 */
#include "core/main/window/virtualkeys.h"

#include <QKeyEvent>

namespace korvel {

namespace {

int keypadKey(int qtKey)
{
    // Qt numbers the digits in sequence, so keypad 7 gives 96 + 7 = 103.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return vk::Numpad0 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Plus: return vk::Add;
    case Qt::Key_Minus: return vk::Subtract;
    case Qt::Key_Asterisk: return vk::Multiply;
    case Qt::Key_Slash: return vk::Divide;
    case Qt::Key_Period:
    case Qt::Key_Comma: return vk::Decimal; // the decimal key types a comma on some layouts
    case Qt::Key_Enter: return vk::Return;
    default: return 0; // Num Lock off: navigation keys, mapped as usual
    }
}

// Shifted symbols of the US main block give the code of the key they are on.
int symbolKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_ParenRight: return vk::Key0;
    case Qt::Key_Exclam: return vk::Key0 + 1;
    case Qt::Key_At: return vk::Key0 + 2;
    case Qt::Key_NumberSign: return vk::Key0 + 3;
    case Qt::Key_Dollar: return vk::Key0 + 4;
    case Qt::Key_Percent: return vk::Key0 + 5;
    case Qt::Key_AsciiCircum: return vk::Key0 + 6;
    case Qt::Key_Ampersand: return vk::Key0 + 7;
    case Qt::Key_Asterisk: return vk::Key0 + 8;
    case Qt::Key_ParenLeft: return vk::Key0 + 9;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return vk::OemSemicolon;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return vk::OemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less: return vk::OemComma;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return vk::OemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater: return vk::OemPeriod;
    case Qt::Key_Slash:
    case Qt::Key_Question: return vk::Oem2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return vk::Oem3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return vk::Oem4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return vk::Oem5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return vk::Oem6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return vk::Oem7;
    default: return 0;
    }
}

int controlKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab; it is the same physical key.
    case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return:
    // Key_Enter also stands here for events that lack the keypad modifier.
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Execute: return vk::Execute;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    default: return 0;
    }
}

} // namespace

int WindowsVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // The keypad goes first because its keys share Qt values with the main block: Key_Asterisk is
    // 106 here but 56, the 8 key, in symbolKey.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (const int code = keypadKey(qtKey))
            return code;
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return vk::Key0 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return vk::KeyA + (qtKey - Qt::Key_A);
    // F24 gives 112 + 23 = 135.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return vk::F1 + (qtKey - Qt::Key_F1);
    if (const int code = controlKey(qtKey))
        return code;
    return symbolKey(qtKey);
}

int PositionVirtualKey(quint32 xkbKeycode)
{
    // XKB key codes are the Linux input codes plus 8.
    struct Place
    {
        quint32 keycode;
        int code;
    };
    // X code 10 is Linux code 2, the 1 key, and gives 49. Zero sits right of 9, so code 19 gives
    // 48 rather than 58.
    static constexpr Place kPlaces[] = {
        {10, vk::Key0 + 1}, {11, vk::Key0 + 2}, {12, vk::Key0 + 3}, {13, vk::Key0 + 4},
        {14, vk::Key0 + 5}, {15, vk::Key0 + 6}, {16, vk::Key0 + 7}, {17, vk::Key0 + 8},
        {18, vk::Key0 + 9}, {19, vk::Key0},     {20, vk::OemMinus}, {21, vk::OemPlus},
        {34, vk::Oem4},     {35, vk::Oem6},     {47, vk::OemSemicolon}, {48, vk::Oem7},
        {49, vk::Oem3},     {51, vk::Oem5},     {59, vk::OemComma}, {60, vk::OemPeriod},
        {61, vk::Oem2},     {94, vk::Oem102},
    };
    for (const Place &place : kPlaces)
        if (place.keycode == xkbKeycode)
            return place.code;
    return 0;
}

int WindowsVirtualKey(const QKeyEvent &event)
{
    const int qtKey = event.key();
    const bool letter = qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
    // Letters skip the place table because they follow the layout: on AZERTY the M key sits at
    // code 47, where the table would answer 186 instead of 77.
    if (!letter && !event.modifiers().testFlag(Qt::KeypadModifier)) {
        if (const int code = PositionVirtualKey(event.nativeScanCode()))
            return code;
    }
    // Also reached when the place is not in the table, such as for Home or an event with scan code
    // 0.
    return WindowsVirtualKey(qtKey, event.modifiers());
}

} // namespace korvel
