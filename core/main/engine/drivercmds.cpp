// Commands for drivers: broadcasts to all of them, commands for a plug-in
// (through the plug-in host) and commands for an internal driver.
#include "core/main/window/runboardermain.h"

#include "core/common/status.h"
#include "core/common/waits.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/intdriverlist.h"
#include "core/drivers/pluginhost.h"

namespace korvel {

namespace {

// How the status line of an interrupted plug-in command names the command
// that interrupted it; empty for types it does not name.
QString interruptingCommandText(xml::Node next)
{
    // The type is compared through SameText. An empty node, or a type other than these three,
    // falls through to the empty string, and the caller then writes no status line.
    const QString type = xml::AttributeText(next, "type");
    if (xml::SameText(type, QStringLiteral("driver"))) {
        // A device that is missing or not a number shows as -1, so the part reads " | DRV -1".
        const int device = xml::ToIntegerDef(xml::ReadString(next, "device"), -1);
        return QStringLiteral(" | DRV ") + QString::number(device);
    }
    if (xml::SameText(type, QStringLiteral("internal")))
        return QStringLiteral(" | INT ") + xml::ReadString(next, "action");
    if (xml::SameText(type, QStringLiteral("reference")))
        return QStringLiteral(" | REF ") + xml::ReadString(next, "ref");
    return {};
}

} // namespace

bool TRunboarderMain::HandleBctCmd(xml::Node cmd, bool)
{
    if (SendBroadcast(cmd))
        return true;
    korvel::AddStatus(QStringLiteral(" BCT: ERR"));
    return false;
}

// True means that nothing threw: a missing host or driver list is skipped and still counts as
// success. An exception from the plug-in host ends the broadcast before the internal drivers get
// it.
bool TRunboarderMain::SendBroadcast(xml::Node broadcast)
{
    try {
        if (PluginHost)
            PluginHost->BroadcastMessage(broadcast);
        if (TheIntDriverList)
            TheIntDriverList->BroadcastMessage(broadcast, gFromStr, gToStr);
        return true;
    } catch (...) {
        return false;
    }
}

bool TRunboarderMain::HandleDrvCmd(xml::Node cmd, bool blocking, QStringList &, QStringList &)
{
    bool isNumber = false;
    const int device = xml::ToInteger(xml::ReadString(cmd, "device"), &isNumber);
    // Rejected before anything starts, so there is no status line, and IgnoreDrvErr does not turn
    // this false into true.
    if (!isNumber || !xml::Child(cmd, "data"))
        return false;

    bool result = false;
    try {
        // Must come before ExecDriverCommand: a reset after the start could wipe out the
        // completion of a quick plug-in.
        if (TheCmdQueue)
            TheCmdQueue->ResetCmdCompleted();
        // Without a host no plug-in can take the command.
        if (!PluginHost || !TheCmdQueue)
            throw EManagerError(CommandNotSupportedText());
        const int32_t handle = PluginHost->ExecDriverCommand(cmd);
        // A background command counts as done once it is started; its completion is neither
        // awaited nor logged here.
        if (xml::TrimmedTrue(xml::AttributeText(cmd, "background", QStringLiteral("False"))))
            return true;

        bool cmdResult = true;
        xml::OwnedNode completion;
        const bool completed = TheCmdQueue->WaitForCmdComplete(handle, blocking, cmdResult, &completion);
        // The plug-in's completion, with its error text when it failed.
        if (completion)
            LogCmd(completion.node());
        if (!completed && !blocking && !IsProgramEnding()) {
            // Another command was queued: it takes over.
            if (PluginHost)
                PluginHost->StopDriverCommand(handle);
            // For device 3 interrupted by a driver command for device 7 the line reads "DRV: BRK
            // DEV 3 | DRV 7".
            if (const xml::Node next = TheCmdQueue->Peek()) {
                const QString part = interruptingCommandText(next);
                if (!part.isEmpty())
                    korvel::AddStatus(QStringLiteral("DRV: BRK DEV ") + QString::number(device) + part);
            }
            // Being interrupted is not an error, whatever the wait left in cmdResult.
            cmdResult = true;
        } else if (!cmdResult) {
            korvel::AddStatus(QStringLiteral("DRV: ERR DEV ") + QString::number(device));
        }
        result = cmdResult;
    } catch (const EDriverManager &e) {
        korvel::AddStatus(QStringLiteral("DRV: EXP ") + e.message());
        result = false;
    }
    // Changes only the result; the status lines above have been written by then.
    if (ProgOptions && ProgOptions->IgnoreDrvErr)
        result = true;
    return result;
}

bool TRunboarderMain::HandleIDrvCmd(xml::Node cmd, bool, QStringList &fromStr, QStringList &toStr)
{
    const QString driver = xml::ReadString(cmd, "driver");
    const xml::Node data = xml::Child(cmd, "data");
    if (!TheIntDriverList || driver.isEmpty() || !data)
        return false;
    bool result = false;
    try {
        // The driver gets the caller's fromStr and toStr by reference, whereas a broadcast passes
        // gFromStr and gToStr.
        result = TheIntDriverList->ExecuteCmd(driver, data, fromStr, toStr);
        if (!result)
            korvel::AddStatus(QStringLiteral("IDRV: ERR DRV ") + driver + QLatin1Char(' ')
                              + xml::ToXmlText(data));
    } catch (...) {
        // An exception ends as a plain failure without a status line, unlike a false from
        // ExecuteCmd.
        result = false;
    }
    // Covers both a false result and an exception, but not the early return for a missing driver
    // name or data.
    if (ProgOptions && ProgOptions->IgnoreIDrvErr)
        result = true;
    return result;
}

} // namespace korvel
