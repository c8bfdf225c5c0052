#pragma once
// Key presses and releases of the whole X display from XInput2 raw key
// events on the root window: they come whichever client has the focus, and
// never for auto-repeat. Keys go out as Windows virtual-key codes with the
// shared tick of the moment they changed; keys pressed while Alt is held are
// not watched (their releases are).
//
// A release belongs to the physical key that went down: it goes out as the
// key its press went out as, also when the key means another one by now
// (keypad 0 held across a Num Lock change) and also when the focus has left
// the program meanwhile. A press without its release would stay held.
#include "platform/xhook/servertime.h"
#include "platform/xhook/xpump.h"

#include <array>
#include <cstdint>
#include <functional>

typedef struct _XDisplay Display;

namespace korvel::xhook {

class TRawKeySource : public TXSource
{
public:
    using TKeyHandler = std::function<void(int32_t virtualKey, bool pressed, uint32_t tick)>;

    // `ownFocusOnly`: only while a window of this process has the input
    // focus.
    TRawKeySource(bool ownFocusOnly, TKeyHandler handler);
    ~TRawKeySource() override;

    bool Open() override;
    int Fd() const override;
    void ProcessPending() override;
    void Close() override;

private:
    bool ownProcessHasFocus();
    unsigned long keysymOf(int keycode);
    void keyChanged(int keycode, bool pressed, uint32_t tick);

    bool m_ownFocusOnly;
    TKeyHandler m_handler;
    Display *m_display = nullptr;
    TServerClock m_clock;
    int m_opcode = 0;
    unsigned int m_numLockMask = 0;
    unsigned long m_pidAtom = 0;
    int m_altHeld = 0;
    // By X key code: the virtual key whose press went out, 0 for none.
    std::array<int32_t, 256> m_pressedAs{};
};

} // namespace korvel::xhook
