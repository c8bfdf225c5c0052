#pragma once
// Debounce of the input plug-ins: raw key states from an input thread become
// timed press and release events on the host's tick. The plug-in guards its
// TKeyState with one lock of its own: its input thread writes it through
// SetKeyState, its DM_TIMER handler reads it through TakeKeyEvent.
//
// Every change is stamped with the time it happened, which may lie a little
// after the tick that judges it (an input thread records it while the host
// is already delivering that tick); such a change waits for the next tick,
// rather than counting as one that happened 49 days ago.
#include "plugins/api/zrdriver.h"
#include "plugins/api/zrtick.h"

#include <cstdint>

namespace korvel::kit {

struct TKeyState
{
    uint32_t minimumDown = 0; // ms a press must last before it is reported
    uint32_t minimumUp = 0;   // ms a release must last before it is reported
    int32_t held = 0;         // input that is physically down, 0 when none
    int32_t reported = 0;     // input whose press was reported, not its release
    uint32_t stamp = 0;       // tick of the last change of the held input
    // Input whose press lasted minimum down but ended before a tick saw it:
    // the next tick reports its press, a later one its release.
    int32_t tapped = 0;
};

// Whether a change stamped `stamp` can be judged at `tick`: the stamp lies
// at or before the tick (within half the tick's range). A later one waits
// for the next tick.
bool TickReached(uint32_t tick, uint32_t stamp) noexcept;

// Settings "minimumdown" and "minimumup" (0 ... 9999, default 0); clears the
// rest. Always true.
bool ReadDebounceSettings(TKeyState &state) noexcept;

// Records a raw press or release of `input` at `tick`. A press while some
// input is held, or of another input than the one reported (or tapped), is
// ignored, and so is a release of an input that is not held. Answers the
// input, 0 for the release of the held one.
int32_t SetKeyState(TKeyState &state, int32_t input, bool pressed, uint32_t tick) noexcept;

// On every DM_TIMER: fills `event` with the press or release that is due at
// `tick`, or leaves its nInput 0 when nothing is due.
void TakeKeyEvent(TKeyState &state, uint32_t tick, TDrvInputEvent &event) noexcept;

// When the plug-in stops reporting (focus lost): nothing is held from
// `tick` on and a tap not yet reported is dropped, so a reported press is
// released minimum up later.
void ResetKeyState(TKeyState &state, uint32_t tick = ZrTickCount()) noexcept;

} // namespace korvel::kit
