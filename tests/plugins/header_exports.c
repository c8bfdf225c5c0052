/* A plug-in written in C against the interface headers: the header declares
 * the exports, and these definitions must match them. */
#define _POSIX_C_SOURCE 200809L
#include "plugins/api/zrdriver.h"
#include "plugins/api/zrtick.h"

ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo *lpInfo)
{
    return lpInfo ? 0 : DRV_INFO_SIZE(1);
}

ZRD_EXPORT int32_t QuenzaZRDriver(const TDrvInit *lpInit)
{
    return lpInit->cbSize == DRV_INIT_SIZE ? API_VERSION : -1;
}

ZRD_EXPORT int32_t QuenzaDriverOpen(const TDrvOpenData *lpOpen)
{
    return lpOpen->lpInputs->bEnabled[DRV_INPUT_FIRE - 1] ? 1 : 0;
}

ZRD_EXPORT int32_t QuenzaDriverProc(int32_t nMsg, intptr_t lpData)
{
    if (nMsg == DM_COMMAND)
        return DrvCommandText((const TDrvCommand *)lpData)[0] ? DrvMakeHandle(1, 1) : 0;
    return nMsg == DM_TIMER ? (int32_t)ZrTickDiff(ZrTickCount(), (uint32_t)lpData) * 0 : 0;
}

ZRD_EXPORT int32_t QuenzaDriverClose(int32_t nReserved)
{
    TDrvCommand command = {0};
    command.cbData = nReserved;
    return DrvMakeError(command.cbData, DRV_ID_TASTERA);
}

/* The host keeps the callback in a pointer of the interface's type. */
TQuenzaDriverProc korvelHeaderProc(void);
TQuenzaDriverProc korvelHeaderProc(void)
{
    return &QuenzaDriverProc;
}
