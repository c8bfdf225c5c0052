// Pause mode, the auto-pause timer and the program's own scanning timer.
#include "core/main/window/runboardermain.h"

#include "core/common/status.h"
#include "core/config/confignodes.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"

namespace korvel {

namespace {

// Booleans in the pause status line are written as the numbers of the
// platform that the line's readers know: -1 for true.
QString flagNumber(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }

} // namespace

bool TRunboarderMain::SetPauseMode(bool on, const QString &reason)
{
    if (!ConfigNodes || !ConfigNodes->CurrentMenu || !ProgOptions)
        return false;
    if (on == ProgOptions->PauseMode)
        return true;
    ProgOptions->PauseMode = on;

    QStringList names;
    QStringList values;
    if (!reason.isEmpty()) {
        names.append(QStringLiteral("%reason%"));
        values.append(reason);
    }
    if (on) {
        RunOnListWithVars(ConfigNodes->CurrentMenu, "onpauseenter", true, names, values, false);
    } else {
        // Pause ends during a fire: the rest of that press, fire and
        // release must not act.
        ProgOptions->IntPauseMode = fEntered;
        RunOnListWithVars(ConfigNodes->CurrentMenu, "onpauseexit", true, names, values, false);
    }
    // The lists may have ended the program (and taken the options).
    if (!ProgOptions)
        return false;
    korvel::AddStatus(QStringLiteral("Pause: ") + flagNumber(ProgOptions->PauseMode)
                      + QLatin1Char('|') + flagNumber(ProgOptions->IntPauseMode));
    return BroadCastPause(on);
}

void TRunboarderMain::tAutoPauseTimer()
{
    if (!TheCmdQueue || !ConfigNodes)
        return;
    const xml::Node menu = ConfigNodes->CurrentMenu;
    if (!menu || !xml::ReadBool(menu, "autopause", true))
        return;
    TheCmdQueue->Push(tempNodes().AddInternalEvent(QStringLiteral("setpause"), QStringLiteral("true")));
}

void TRunboarderMain::tCycleraTimer()
{
    if (TheCmdQueue)
        TheCmdQueue->Push(tempNodes().AddInternalEvent(QStringLiteral("moverel"), QStringLiteral("next")));
}

} // namespace korvel
