/*
 * Checks how Qt keys are turned into Windows virtual key codes, through both forms of
 * WindowsVirtualKey. The form that takes a key and its modifiers runs over a table in which the
 * keypad modifier separates keys that Qt gives the same name. The form that takes a key event can
 * also use the key code the event carries, so its table pairs X key codes with what different
 * layouts type there. A last test sends events without such a code. The tables are constant and
 * the tests share nothing else, so they can run in any order.
 */
#include "core/main/window/virtualkeys.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

using namespace korvel;

namespace {

// One row for the form that knows no key code. An `expected` of 0 means that the key has no
// virtual key code, as for Shift alone.
struct KeyCase
{
    const char *what;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    int expected;
};

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
// This flag alone tells the two digit blocks apart: Key_1 gives 49 without it and 97 with it.
// Keypad digits count up from 96, so 7 gives 103, with or without Shift.
const Qt::KeyboardModifiers kPad = Qt::KeypadModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

// The keys of the service hot-key table, and the neighbours they must not
// be confused with.
const KeyCase kCases[] = {
    {"Esc", Qt::Key_Escape, kNone, 27},
    {"main 0", Qt::Key_0, kNone, 48},
    {"main 1", Qt::Key_1, kNone, 49},
    {"main 9", Qt::Key_9, kNone, 57},
    {"keypad 0", Qt::Key_0, kPad, 96},
    {"keypad 1", Qt::Key_1, kPad, 97},
    {"keypad 5", Qt::Key_5, kPad, 101},
    {"keypad 9", Qt::Key_9, kPad, 105},
    {"keypad +", Qt::Key_Plus, kPad, 107},
    {"keypad -", Qt::Key_Minus, kPad, 109},
    {"keypad *", Qt::Key_Asterisk, kPad, 106},
    {"keypad /", Qt::Key_Slash, kPad, 111},
    {"keypad decimal", Qt::Key_Period, kPad, 110},
    {"keypad Enter", Qt::Key_Enter, kPad, 13},
    {"keypad Insert (Num Lock off)", Qt::Key_Insert, kPad, 45},
    {"keypad Home (Num Lock off)", Qt::Key_Home, kPad, 36},
    {"keypad with Shift still keypad", Qt::Key_7, kPad | kShift, 103},
    {"Insert", Qt::Key_Insert, kNone, 45},
    {"Execute", Qt::Key_Execute, kNone, 43},
    {"main + is not keypad +", Qt::Key_Plus, kNone, 187},
    {"main - is not keypad -", Qt::Key_Minus, kNone, 189},
    {"A", Qt::Key_A, kNone, 65},
    {"C", Qt::Key_C, kNone, 67},
    {"Z", Qt::Key_Z, kNone, 90},
    {"Shift+A", Qt::Key_A, kShift, 65},
    {"F1", Qt::Key_F1, kNone, 112},
    {"F12", Qt::Key_F12, kNone, 123},
    {"F24", Qt::Key_F24, kNone, 135},
    // Without a key code (a synthetic event) the symbol decides, as a US
    // keyboard types it.
    {"slash, no key code", Qt::Key_Slash, kNone, 191},
    {"question mark, no key code", Qt::Key_Question, kShift, 191},
    {"exclamation mark, no key code", Qt::Key_Exclam, kShift, 49},
    {"arrow left", Qt::Key_Left, kNone, 37},
    {"Return", Qt::Key_Return, kNone, 13},
    {"Space", Qt::Key_Space, kNone, 32},
    {"no code: Shift alone", Qt::Key_Shift, kShift, 0},
    {"no code: media key", Qt::Key_VolumeUp, kNone, 0},
    {"no code: letter outside Latin", Qt::Key_Adiaeresis, kNone, 0},
};

TEST(VirtualKeys, MapsByPhysicalKey)
{
    // Failures do not stop the loop, so one run names each wrong row.
    for (const KeyCase &c : kCases)
        EXPECT_EQ(WindowsVirtualKey(c.qtKey, c.modifiers), c.expected) << c.what;
}

// What one key gives must not depend on the layout: the number row and the
// punctuation keys by their place (X key code), letters by what they type.
TEST(VirtualKeys, KeyEventsGiveTheSameCodeOnEveryLayout)
{
    struct LayoutCase
    {
        const char *what;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        const char *text;
        // X key code, the place of the key on the keyboard. The number row counts up from 10 for
        // the 1 key, so code 16 is the 7 key and gives 55.
        quint32 keycode;
        int expected;
    };
    // Rows with the same key code must agree whatever they type. The reverse holds as well: "#"
    // gives 51 at code 12 but 220 at code 51, and "-" gives 189 at code 20 but 191 at code 61.
    const LayoutCase cases[] = {
        {"US 1", Qt::Key_1, kNone, "1", 10, 49},
        {"AZERTY 1 (types &)", Qt::Key_Ampersand, kNone, "&", 10, 49},
        {"AZERTY Shift+1", Qt::Key_1, kShift, "1", 10, 49},
        {"US 7", Qt::Key_7, kNone, "7", 16, 55},
        {"AZERTY 7 (types è)", Qt::Key_Egrave, kNone, "\xc3\xa8", 16, 55},
        {"German Shift+3 (types §)", Qt::Key_section, kShift, "\xc2\xa7", 12, 51},
        {"US Shift+3 (types #)", Qt::Key_NumberSign, kShift, "#", 12, 51},
        {"German # key", Qt::Key_NumberSign, kNone, "#", 51, 220},
        {"US backslash key", Qt::Key_Backslash, kNone, "\\", 51, 220},
        {"German ß key", Qt::Key_ssharp, kNone, "\xc3\x9f", 20, 189},
        {"US minus key", Qt::Key_Minus, kNone, "-", 20, 189},
        {"German minus key", Qt::Key_Minus, kNone, "-", 61, 191},
        {"US slash key", Qt::Key_Slash, kNone, "/", 61, 191},
        {"German < key", Qt::Key_Less, kNone, "<", 94, 226},
        {"US = key", Qt::Key_Equal, kNone, "=", 21, 187},
        // Letters follow the layout, wherever they are.
        {"German Z (US Y place)", Qt::Key_Z, kNone, "z", 29, 90},
        {"AZERTY A (US Q place)", Qt::Key_A, kNone, "a", 24, 65},
        {"AZERTY M (US ; place)", Qt::Key_M, kNone, "m", 47, 77},
        // Keys outside the table keep their own codes.
        {"keypad 1", Qt::Key_1, kPad, "1", 87, 97},
        {"Escape", Qt::Key_Escape, kNone, "", 9, 27},
        {"F1", Qt::Key_F1, kNone, "", 67, 112},
    };
    for (const LayoutCase &c : cases) {
        // The key code goes in as the event's native scan code; the two zeros are the native
        // virtual key and the native modifiers.
        const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.keycode, 0, 0,
                              QString::fromUtf8(c.text));
        EXPECT_EQ(WindowsVirtualKey(event), c.expected) << c.what;
    }
}

TEST(VirtualKeys, KeyEventUsesItsKeypadModifier)
{
    // This constructor leaves the native scan code at 0, so only key and modifiers can decide: 96
    // + 3 on the keypad, 48 + 3 in the number row.
    const QKeyEvent pad(QEvent::KeyPress, Qt::Key_3, Qt::KeypadModifier, QStringLiteral("3"));
    const QKeyEvent main(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
    EXPECT_EQ(WindowsVirtualKey(pad), 99);
    EXPECT_EQ(WindowsVirtualKey(main), 51);
}

} // namespace
