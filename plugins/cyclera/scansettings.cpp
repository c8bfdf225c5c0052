/*
 * Reads the scan settings one by one into the caller's structure and only then checks them
 * together. The action words pass through postAction, which turns an unknown word into
 * kPostInvalid. That value makes the final check fail, so a misspelt action rejects the whole set.
 */
#include "plugins/cyclera/scansettings.h"

#include "plugins/kit/readers.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>

namespace korvel::cyclera {

namespace {

int32_t postAction(const char *name, const char *defaultText, bool afterFire)
{
    char text[261];
    kit::GetSettingString(name, defaultText, text, sizeof text);
    if (strcasecmp(text, "continue") == 0)
        return kPostContinue;
    if (strcasecmp(text, "restart") == 0)
        return kPostRestart;
    // These two words count only for postexec; for postsleep and postevent they end as
    // kPostInvalid.
    if (afterFire && strcasecmp(text, "pause") == 0)
        return kPostPause;
    if (afterFire && strcasecmp(text, "new") == 0)
        return kPostNew;
    return kPostInvalid;
}

} // namespace

bool ReadScanSettings(TScanSettings &settings) noexcept
{
    const int32_t interval = kit::GetSettingInt("interval", 10);
    // An interval of half the integer range or more would not fit as ticks:
    // it stays the longest interval there is, not a negative one.
    settings.ticks = int32_t(std::min<int64_t>(int64_t(interval) * 20 / 10, INT32_MAX));
    settings.loops = kit::GetSettingInt("loops", 3);
    settings.waitFirst = kit::GetSettingInt("waitfirst", 1);
    settings.waitExec = kit::GetSettingInt("waitexec", 0);
    settings.pauseOnEnter = kit::GetSettingBool("pauseonenter", -1) != 0;
    settings.sleep = kit::GetSettingInt("sleep", 0);
    settings.postExec = postAction("postexec", "new", true);
    settings.postSleep = postAction("postsleep", "restart", false);
    settings.postEvent = postAction("postevent", "continue", false);
    // By now settings is overwritten, even when the answer is false. The raw interval is tested,
    // not the ticks, because -1500000000 doubled would wrap to a positive count.
    return interval > 0 && settings.loops >= 0 && settings.waitFirst > 0 && settings.waitExec >= 0
        && settings.sleep >= 0 && settings.postExec != kPostInvalid && settings.postSleep != kPostInvalid
        && settings.postEvent != kPostInvalid;
}

} // namespace korvel::cyclera
