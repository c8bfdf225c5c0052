#include "platform/xhook/keysyms.h"

#include <X11/keysym.h>

namespace korvel::xhook {

namespace {

struct TKeyPair
{
    unsigned long keysym;
    int32_t vk;
};

constexpr TKeyPair kKeys[] = {
    {XK_BackSpace, 8}, {XK_Tab, 9}, {XK_ISO_Left_Tab, 9}, {XK_Clear, 12}, {XK_KP_Begin, 12},
    {XK_Return, 13}, {XK_KP_Enter, 13}, {XK_Shift_L, 160}, {XK_Shift_R, 161}, {XK_Control_L, 162},
    {XK_Control_R, 163}, {XK_Alt_L, 164}, {XK_Alt_R, 165}, {XK_Pause, 19}, {XK_Caps_Lock, 20},
    {XK_Escape, 27}, {XK_space, 32}, {XK_KP_Space, 32}, {XK_Prior, 33}, {XK_KP_Prior, 33},
    {XK_Next, 34}, {XK_KP_Next, 34}, {XK_End, 35}, {XK_KP_End, 35}, {XK_Home, 36}, {XK_KP_Home, 36},
    {XK_Left, 37}, {XK_KP_Left, 37}, {XK_Up, 38}, {XK_KP_Up, 38}, {XK_Right, 39}, {XK_KP_Right, 39},
    {XK_Down, 40}, {XK_KP_Down, 40}, {XK_Print, 44}, {XK_Insert, 45}, {XK_KP_Insert, 45},
    {XK_Delete, 46}, {XK_KP_Delete, 46}, {XK_Super_L, 91}, {XK_Super_R, 92}, {XK_Menu, 93},
    {XK_KP_Multiply, 106}, {XK_KP_Add, 107}, {XK_KP_Separator, 108}, {XK_KP_Subtract, 109},
    {XK_KP_Decimal, 110}, {XK_KP_Divide, 111}, {XK_Num_Lock, 144}, {XK_Scroll_Lock, 145},
    {XK_semicolon, 186}, {XK_equal, 187}, {XK_comma, 188}, {XK_minus, 189}, {XK_period, 190},
    {XK_slash, 191}, {XK_grave, 192}, {XK_bracketleft, 219}, {XK_backslash, 220},
    {XK_bracketright, 221}, {XK_apostrophe, 222},
};

} // namespace

int32_t VirtualKeyOfKeySym(unsigned long keysym) noexcept
{
    if (keysym >= XK_a && keysym <= XK_z)
        return int32_t('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return int32_t('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return int32_t('0' + (keysym - XK_0));
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return int32_t(96 + (keysym - XK_KP_0));
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return int32_t(112 + (keysym - XK_F1));
    for (const TKeyPair &pair : kKeys) {
        if (pair.keysym == keysym)
            return pair.vk;
    }
    return 0;
}

} // namespace korvel::xhook
