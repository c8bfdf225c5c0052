#pragma once
// The program's one millisecond tick, shared with the plug-ins: CLOCK_MONOTONIC
// folded into 32 bits. It wraps after 49.7 days, so compare ticks only through
// TickDiff.
#include "plugins/api/zrtick.h"

#include <cstdint>

namespace korvel {

inline uint32_t TickCount() noexcept
{
    return ZrTickCount();
}

// Milliseconds from `earlier` to `later`, correct across one wrap-around.
inline uint32_t TickDiff(uint32_t later, uint32_t earlier) noexcept
{
    return ZrTickDiff(later, earlier);
}

} // namespace korvel
