#pragma once
// The information export: each plug-in calls FillDriverInfo from its own
// QuenzaZRDriverInfo with its own values.
#include "plugins/api/zrdriver.h"

namespace korvel::kit {

struct TDriverInfoValues
{
    int32_t capabilities = 0; // CAP_STOPPABLE
    int32_t managerFlags = 0; // MF_TIMER, MF_LIST_FIRST
    const TDrvType *types = nullptr;
    int32_t typeCount = 0;    // 1 to DRV_INFO_MAX_TYPES
};

// nil: answers the full size DRV_INFO_SIZE(n). A record smaller than
// DRV_INFO_SIZE_NO_VERSION(n): answers 0 and writes nothing. Else fills the
// record from the library's path, its strings 256 to 258, its version words,
// the kit's driver ID and `values`; nManagerVersion only when cbSize holds it.
// Answers the size it filled.
int32_t FillDriverInfo(TDrvInfo *info, const TDriverInfoValues &values) noexcept;

} // namespace korvel::kit
