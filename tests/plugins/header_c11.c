/* The interface headers are C: a strict C11 compiler takes them as they are. */
#define _POSIX_C_SOURCE 200809L
#include "plugins/api/zrdriver.h"
#include "plugins/api/zrtick.h"
#include "plugins/helper/auxilo.h"

int32_t korvelHeaderC11Check(void);

int32_t korvelHeaderC11Check(void)
{
    TDrvCommand command = {0};
    command.cbData = 1;
    return DrvMakeError(command.cbData, DRV_ID_TASTERA) + (int32_t)ZrTickDiff(ZrTickCount(), 0) * 0;
}
