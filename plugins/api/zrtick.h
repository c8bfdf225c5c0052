/*
 * The one millisecond tick that the program and every plug-in share.
 *
 * CLOCK_MONOTONIC folded into 32 bits: it wraps after 49.7 days, so two ticks
 * are compared only through their unsigned difference (ZrTickDiff), which is
 * right across one wrap-around. The value is the same in every module of the
 * process, so a plug-in's dwTime and the host's DM_TIMER tick compare directly.
 *
 * Plain C (C99 and later, C++11 and later); needs the POSIX clock_gettime
 * (any GNU or POSIX mode).
 */
#ifndef KORVEL_ZRTICK_H
#define KORVEL_ZRTICK_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
#define ZRTICK_NOEXCEPT noexcept
#else
#define ZRTICK_NOEXCEPT
#endif

static inline uint32_t ZrTickCount(void) ZRTICK_NOEXCEPT
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

/* Milliseconds from `earlier` to `later`, correct across one wrap-around. */
static inline uint32_t ZrTickDiff(uint32_t later, uint32_t earlier) ZRTICK_NOEXCEPT
{
    return later - earlier;
}

#endif /* KORVEL_ZRTICK_H */
