#pragma once
// The program's one millisecond tick: CLOCK_MONOTONIC folded into 32 bits.
// It wraps after 49.7 days, so compare ticks only through TickDiff.
#include <cstdint>
#include <ctime>

namespace korvel {

inline uint32_t TickCount() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// Milliseconds from `earlier` to `later`, correct across one wrap-around.
inline uint32_t TickDiff(uint32_t later, uint32_t earlier) noexcept
{
    return later - earlier;
}

} // namespace korvel
