/*
 * Fills the host's information record from the library's resources and version data and from the
 * values the plug-in passes in. FillDriverInfo checks the record's size first, because fillTexts
 * and fillNumbers write without checking it themselves.
 */
#include "plugins/kit/info.h"

#include "core/common/moduleversion.h"
#include "plugins/kit/module.h"
#include "plugins/kit/resources.h"
#include "plugins/kit/utf8.h"

#include <cstring>

namespace korvel::kit {

namespace {

void fillTexts(TDrvInfo *info)
{
    TModuleVersion version;
    const bool known = GetModuleVersion(version);
    CopyUtf8(info->szFileName, sizeof info->szFileName, known ? version.moduleName : "");
    LoadResText(kResFriendlyName, info->szFriendlyName, sizeof info->szFriendlyName);
    LoadResText(kResDescription, info->szDescription, sizeof info->szDescription);
}

void fillNumbers(TDrvInfo *info, const TDriverInfoValues &values)
{
    info->nLangID = GetLanguageID();
    uint32_t words[4];
    GetVersionWords(words);
    info->dwFileVersionMS = words[0];
    info->dwFileVersionLS = words[1];
    info->dwProductVersionMS = words[2];
    info->dwProductVersionLS = words[3];
    info->nAPIVersion = API_VERSION;
    info->nDriverID = DriverID();
    info->nCapabilities = values.capabilities;
    info->nManagerFlags = values.managerFlags;
    info->nTypes = values.typeCount;
    // The type table follows the fixed fields, so its place and the record's size both depend on
    // typeCount.
    if (values.types && values.typeCount > 0)
        std::memcpy(DrvInfoTypes(info), values.types, sizeof(TDrvType) * size_t(values.typeCount));
}

} // namespace

int32_t FillDriverInfo(TDrvInfo *info, const TDriverInfoValues &values) noexcept
{
    const int32_t n = values.typeCount;
    // A null record is a size query, so the caller can learn how much room to allocate for n
    // types.
    if (!info)
        return DRV_INFO_SIZE(n);
    if (info->cbSize < DRV_INFO_SIZE_NO_VERSION(n))
        return 0;
    fillTexts(info);
    fillNumbers(info, values);
    // A record with room for everything but the manager version is still filled, and the smaller
    // size returned tells the caller that this last field was not written.
    if (info->cbSize < DRV_INFO_SIZE(n))
        return DRV_INFO_SIZE_NO_VERSION(n);
    *DrvInfoManagerVersionPtr(info, n) = MANAGER_VERSION;
    return DRV_INFO_SIZE(n);
}

} // namespace korvel::kit
