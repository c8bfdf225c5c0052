#pragma once
// The X server stamps every input event with its own millisecond time. This
// turns such a stamp into the program's shared tick (ZrTickCount), so that
// an event read late (on the host's tick, or by a busy thread) still counts
// from the moment it happened. The offset between the two clocks is
// measured on a connection of the caller's (a property change on a window
// of its own, whose notification carries the server's time), and measured
// again every minute, as a server on another machine may drift.
#include <cstdint>

typedef struct _XDisplay Display;

namespace korvel::xhook {

class TServerClock
{
public:
    // Measures the offset on `display`, which must take requests; false
    // when the server does not answer as expected.
    bool Open(Display *display) noexcept;
    // Measures again when the last measure is a minute old.
    void Refresh() noexcept;
    // Frees the window on the display; call before the display closes.
    void Close() noexcept;

    // The tick of an event the server stamped `serverTime`; never after the
    // current tick.
    uint32_t TickOf(unsigned long serverTime) noexcept;

private:
    bool measure() noexcept;

    Display *m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_atom = 0;
    uint32_t m_offset = 0;
    uint32_t m_measuredAt = 0;
};

} // namespace korvel::xhook
