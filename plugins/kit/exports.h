#pragma once
// The four exports of a plug-in whose driver is its type table and three
// functions (open, the driver procedure, close): each guarded, so no
// exception leaves the library. Used once, at file scope, in the plug-in's
// own source, since every plug-in library defines its own exports.
#include "plugins/kit/info.h"
#include "plugins/kit/module.h"

#include <iterator>

#define KORVEL_KIT_EXPORTS(capabilities, managerFlags, types, open, proc, close)                   \
    ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo *lpInfo) noexcept                               \
    {                                                                                              \
        return korvel::kit::GuardExport([&] {                                                      \
            return korvel::kit::FillDriverInfo(                                                    \
                lpInfo, {capabilities, managerFlags, types, int32_t(std::size(types))});           \
        });                                                                                        \
    }                                                                                              \
    ZRD_EXPORT int32_t QuenzaDriverOpen(const TDrvOpenData *lpOpen) noexcept                       \
    {                                                                                              \
        return korvel::kit::GuardExport([&] { return open(lpOpen); });                             \
    }                                                                                              \
    ZRD_EXPORT int32_t QuenzaDriverProc(int32_t nMsg, intptr_t lpData) noexcept                    \
    {                                                                                              \
        return korvel::kit::GuardExport([&] { return proc(nMsg, lpData); });                       \
    }                                                                                              \
    ZRD_EXPORT int32_t QuenzaDriverClose(int32_t) noexcept                                         \
    {                                                                                              \
        return korvel::kit::GuardExport([&] { return close(); });                                 \
    }
