// A plug-in written in C++ against the interface headers. The build of the
// header test compiles it with ZRD_TEST_NOEXCEPT empty or noexcept (the exports
// as an author may write them), and with ZRD_TEST_DECLARE set to have the
// header's declarations check the definitions.
#include "plugins/api/zrdriver.h"
#include "plugins/api/zrtick.h"

#ifdef ZRD_TEST_DECLARE
ZRD_DECLARE_EXPORTS(ZRD_TEST_NOEXCEPT);
#endif

ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo *lpInfo) ZRD_TEST_NOEXCEPT
{
    return lpInfo ? 0 : DRV_INFO_SIZE(1);
}

ZRD_EXPORT int32_t QuenzaZRDriver(const TDrvInit *lpInit) ZRD_TEST_NOEXCEPT
{
    return lpInit->cbSize == DRV_INIT_SIZE ? API_VERSION : -1;
}

ZRD_EXPORT int32_t QuenzaDriverOpen(const TDrvOpenData *lpOpen) ZRD_TEST_NOEXCEPT
{
    return lpOpen->lpInputs->bEnabled[DRV_INPUT_FIRE - 1] ? 1 : 0;
}

ZRD_EXPORT int32_t QuenzaDriverProc(int32_t nMsg, intptr_t lpData) ZRD_TEST_NOEXCEPT
{
    if (nMsg == DM_COMMAND)
        return DrvCommandText(reinterpret_cast<const TDrvCommand *>(lpData))[0] ? DrvMakeHandle(1, 1) : 0;
    return nMsg == DM_TIMER ? int32_t(ZrTickDiff(ZrTickCount(), uint32_t(lpData))) * 0 : 0;
}

ZRD_EXPORT int32_t QuenzaDriverClose(int32_t nReserved) ZRD_TEST_NOEXCEPT
{
    TDrvCommand command = {};
    command.cbData = nReserved;
    return DrvMakeError(command.cbData, DRV_ID_TASTERA);
}

// The host keeps the exports and its callback in pointers of the interface's
// types, whichever way the plug-in wrote them.
TQuenzaDriverProc korvelHeaderProc();
TQuenzaDriverProc korvelHeaderProc()
{
    TQuenzaZRDriverInfoFn *info = &QuenzaZRDriverInfo;
    TQuenzaDriverCloseFn *close = &QuenzaDriverClose;
    return info && close ? &QuenzaDriverProc : nullptr;
}
