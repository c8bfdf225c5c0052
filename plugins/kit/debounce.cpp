#include "plugins/kit/debounce.h"

#include "plugins/kit/clamp.h"
#include "plugins/kit/readers.h"

namespace korvel::kit {

namespace {
constexpr int32_t kMaximumDebounce = 9999;
}

bool ReadDebounceSettings(TKeyState &state) noexcept
{
    state.minimumDown = uint32_t(Clamp(0, kMaximumDebounce, GetSettingInt("minimumdown", 0)));
    state.minimumUp = uint32_t(Clamp(0, kMaximumDebounce, GetSettingInt("minimumup", 0)));
    state.reported = 0;
    state.held = 0;
    state.stamp = 0;
    return true;
}

int32_t SetKeyState(TKeyState &state, int32_t input, bool pressed, uint32_t tick) noexcept
{
    if (input <= 0)
        return input;
    if (pressed) {
        // A bounce of the reported key takes it up again; any other key
        // waits until the reported one is released.
        if (state.held == 0 && (state.reported == 0 || state.reported == input)) {
            state.held = input;
            state.stamp = tick;
        }
        return input;
    }
    if (input != state.held)
        return input;
    state.held = 0;
    state.stamp = tick;
    return 0;
}

void TakeKeyEvent(TKeyState &state, uint32_t tick, TDrvInputEvent &event) noexcept
{
    event.nInput = 0;
    event.dwPos = 0;
    event.nFlags = 0;
    event.dwTime = tick;
    const uint32_t since = ZrTickDiff(tick, state.stamp);
    if (state.reported == 0) {
        if (state.held != 0 && since >= state.minimumDown) {
            state.reported = state.held;
            event.nInput = state.held;
            event.nFlags = DRV_EVENT_PRESSED;
        }
    } else if (state.held == 0 && since >= state.minimumUp) {
        event.nInput = state.reported;
        state.reported = 0;
    }
}

void ResetKeyState(TKeyState &state, uint32_t tick) noexcept
{
    state.held = 0;
    state.stamp = tick;
}

} // namespace korvel::kit
