// The settings of automatic scanning, read through a fake host: an interval
// too long for the tick count stays the longest interval there is.
#include "plugins/cyclera/scansettings.h"
#include "plugins/kit/kit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

ZRD_DECLARE_EXPORTS(noexcept);

using namespace korvel::kit;
using korvel::cyclera::ReadScanSettings;
using korvel::cyclera::TScanSettings;

const TPluginModule korvel::kit::kPluginModule = {DRV_ID_CYCLERA, nullptr, 0};

namespace {

std::string interval;

// Answers "interval" from the test, every other setting with its default.
int32_t fakeHost(int32_t msg, intptr_t data) noexcept
{
    if (msg != MGR_GET_SETTING)
        return 0;
    auto *request = reinterpret_cast<TDrvSettingRequest *>(data);
    if (std::strcmp(request->szName, "interval") != 0)
        return 0;
    request->nValue = std::stoi(interval);
    return 1;
}

} // namespace

TEST(ScanSettings, IntervalInTicksNeverOverflows)
{
    InitDriverModule();
    TDrvInit init{};
    init.cbSize = DRV_INIT_SIZE;
    init.lpfnCallback = &fakeHost;
    init.nManagerVersion = MANAGER_VERSION;
    ASSERT_EQ(QuenzaZRDriver(&init), API_VERSION);
    struct Case
    {
        const char *interval;
        int32_t ticks;
    };
    for (const Case &c : {Case{"10", 20}, Case{"1073741823", 2147483646}, Case{"1073741824", INT_MAX},
                          Case{"2147483647", INT_MAX}}) {
        SCOPED_TRACE(c.interval);
        interval = c.interval;
        TScanSettings settings;
        ASSERT_TRUE(ReadScanSettings(settings));
        EXPECT_EQ(settings.ticks, c.ticks);
    }
}
