#pragma once
// What the mouse plug-in makes of pointer events: a touch (the left button,
// or a finger) pressed and released at a position, debounced and reported
// only when the pointer stayed within a small area, and pointer moves; at
// most one event per host tick goes to the host, the rest wait in a queue.
// The hook and the tick both work under the one lock inside.
#include "plugins/api/zrdriver.h"
#include "plugins/kit/debounce.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace korvel::mouse {

struct TPointerSettings
{
    int32_t xArea = 10;
    int32_t yArea = 10;
    bool touchScreen = true;
    bool touchEnabled = false;
    bool moveposEnabled = false;
};

class TPointerState
{
public:
    // At open: the settings and debounce times; position 0, 0; nothing held
    // or queued; inputs enabled, focus, not always active.
    void Open(const TPointerSettings &settings, const kit::TKeyState &debounce) noexcept;
    void Close() noexcept;

    // From the hook, with the shared tick of the event.
    void ButtonDown(int button, int x, int y, uint32_t tick) noexcept;
    void ButtonUp(int button, uint32_t tick) noexcept;
    void Motion(int x, int y) noexcept;

    // DM_TIMER: the one event to send at `tick`, if any (nInput 0: none).
    TDrvInputEvent Tick(uint32_t tick) noexcept;
    void SetFocus(bool focus, uint32_t tick) noexcept;
    void SetAlwaysActive(bool always, uint32_t tick) noexcept;
    void SetInputsEnabled(bool enabled) noexcept;

private:
    bool reportingLocked() const noexcept;
    void makeEvent(uint32_t tick) noexcept;
    void focusLocked(bool focus, uint32_t tick) noexcept;

    mutable std::mutex m_lock;
    TPointerSettings m_settings;
    kit::TKeyState m_key;
    int m_x = 0, m_y = 0;
    int m_pressX = 0, m_pressY = 0;
    bool m_rightArmed = false;
    bool m_moved = false;
    bool m_enabled = false;
    bool m_focus = false;
    bool m_always = false;
    int m_focusCountdown = 0;
    std::deque<TDrvInputEvent> m_queue;
};

} // namespace korvel::mouse
