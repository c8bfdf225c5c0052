#pragma once
// The settings of automatic scanning, read at open and again on
// "driverchanged".
#include <cstdint>

namespace korvel::cyclera {

// What follows a fire, a sleep pause or a pause from elsewhere.
enum TPostAction : int32_t
{
    kPostInvalid = 0,
    kPostPause = 1,
    kPostContinue = 2,
    kPostNew = 3,
    kPostRestart = 4,
};

struct TScanSettings
{
    int32_t ticks = 20;     // host ticks (50 ms) per interval: interval x 20 / 10
    int32_t loops = 3;      // visits of one entry before a pause; 0 never
    int32_t waitFirst = 1;  // intervals at the first entry and after a pause
    int32_t waitExec = 0;   // intervals after a fire; 0 the next tick
    bool pauseOnEnter = true;
    int32_t sleep = 0;      // intervals before the sleep pause; 0 never
    int32_t postExec = kPostNew;
    int32_t postSleep = kPostRestart;
    int32_t postEvent = kPostContinue;

    bool operator==(const TScanSettings &) const = default;
};

// Reads the settings; false when one fails its check (interval and
// waitfirst above 0, loops, waitexec and sleep not below 0, postexec one of
// pause, continue, new, restart, postsleep and postevent continue or
// restart).
bool ReadScanSettings(TScanSettings &settings) noexcept;

} // namespace korvel::cyclera
