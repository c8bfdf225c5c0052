#include "plugins/kit/debounce.h"

#include "plugins/kit/clamp.h"
#include "plugins/kit/readers.h"

namespace korvel::kit {

namespace {
constexpr int32_t kMaximumDebounce = 9999;
}

bool TickReached(uint32_t tick, uint32_t stamp) noexcept
{
    return int32_t(ZrTickDiff(tick, stamp)) >= 0;
}

bool ReadDebounceSettings(TKeyState &state) noexcept
{
    state.minimumDown = uint32_t(Clamp(0, kMaximumDebounce, GetSettingInt("minimumdown", 0)));
    state.minimumUp = uint32_t(Clamp(0, kMaximumDebounce, GetSettingInt("minimumup", 0)));
    state.reported = 0;
    state.held = 0;
    state.stamp = 0;
    state.tapped = 0;
    return true;
}

int32_t SetKeyState(TKeyState &state, int32_t input, bool pressed, uint32_t tick) noexcept
{
    if (input <= 0)
        return input;
    if (pressed) {
        // A bounce of the reported (or tapped) key takes it up again; any
        // other key waits until that one is released.
        const int32_t owner = state.reported != 0 ? state.reported : state.tapped;
        if (state.held == 0 && (owner == 0 || owner == input)) {
            state.held = input;
            state.stamp = tick;
        }
        return input;
    }
    if (input != state.held)
        return input;
    // A press that lasted long enough but ended between two ticks is still
    // a press: a quick tap is as real as a long one.
    if (state.reported == 0 && state.tapped == 0 && TickReached(tick, state.stamp)
        && ZrTickDiff(tick, state.stamp) >= state.minimumDown)
        state.tapped = input;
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
    if (!TickReached(tick, state.stamp))
        return;
    const uint32_t since = ZrTickDiff(tick, state.stamp);
    if (state.reported == 0) {
        // A tap is due at once: its press lasted minimum down already.
        if (state.tapped != 0 || (state.held != 0 && since >= state.minimumDown)) {
            state.reported = state.tapped != 0 ? state.tapped : state.held;
            state.tapped = 0;
            event.nInput = state.reported;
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
    state.tapped = 0;
    state.stamp = tick;
}

} // namespace korvel::kit
