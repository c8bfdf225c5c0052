// The service hot keys: keys of the machine's own keyboard with which the
// people who set a system up restart it, pause it, dump its state, switch
// the logs and drive the program's own scanning.
#include "core/main/window/runboardermain.h"

#include "core/common/bell.h"
#include "core/common/dialogs.h"
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"
#include "core/main/engine/cmdlog.h"
#include "core/main/window/statuslog.h"
#include "core/main/window/statuspanels.h"
#include "core/main/window/virtualkeys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QStatusBar>

namespace korvel {

namespace {

constexpr int kCycleraStep = 100;
// Lower limit for shortening the interval; lengthening does not look at it.
constexpr int kCycleraMinimum = 200;

} // namespace

// Maps one key to one action. Some cases act at once on the window, timer or logs; the others only
// put a command node into TheCmdQueue, so their effect comes when the queue gets to it. The result
// is fKillKeys for every key, with or without an action, so it does not tell the caller whether
// the key did anything.
bool TRunboarderMain::HandleServiceKey(int virtualKey)
{
    // Read before any action runs, so the result reflects the setting at the key press even if an
    // action changes it.
    const bool killKeys = fKillKeys;
    // While a dialog is up no service key acts; otherwise a letter meant for the dialog could
    // queue a shutdown or open a second dialog.
    if (IsDialogOpen() || QApplication::activeModalWidget())
        return killKeys;

    // Takes over the node. Without a queue the command is dropped silently, although the cases
    // that report or beep still do so.
    auto queue = [this](xml::OwnedNode command, bool atHead = false) {
        if (!TheCmdQueue)
            return;
        if (atHead)
            TheCmdQueue->PushFirst(std::move(command));
        else
            TheCmdQueue->Push(std::move(command));
    };
    auto internal = [this](const char *action, const char *data = nullptr) {
        return tempNodes().AddInternalEvent(QString::fromLatin1(action),
                                            data ? QString::fromLatin1(data) : QString());
    };

    switch (virtualKey) {
    case vk::Escape:
        // Put at the head so that the restart overtakes the commands already waiting; the other
        // cases append theirs and keep the order of the key presses.
        queue(internal("restart"), true);
        korvel::AddStatus(QStringLiteral("Esc pressed"));
        SystemBeep();
        break;
    case vk::Execute:
    case vk::Add:
        tCyclera.setInterval(tCyclera.interval() + kCycleraStep);
        break;
    case vk::Insert:
    case vk::Subtract:
        // Tested before the step is taken: 300 becomes 200, and at 200 further presses change
        // nothing.
        if (tCyclera.interval() > kCycleraMinimum)
            tCyclera.setInterval(tCyclera.interval() - kCycleraStep);
        break;
    // Digits are offsets from the zero key, and each is accepted from the main row and from the
    // numeric pad.
    case vk::Key0 + 1:
    case vk::Numpad0 + 1:
        queue(internal("gotomenu", "0"));
        break;
    case vk::Key0 + 2:
    case vk::Numpad0 + 2:
        queue(internal("setpause", "true"));
        break;
    case vk::Key0 + 3:
    case vk::Numpad0 + 3:
        queue(internal("setpause", "false"));
        break;
    case vk::Key0 + 4:
    case vk::Numpad0 + 4:
        queue(internal("menuback"));
        break;
    case vk::Key0 + 5:
    case vk::Numpad0 + 5:
        // The flag and the timer change together, here and in the opposite case for 6; code that
        // alters one must alter the other.
        IntCyclera = true;
        tCyclera.start();
        break;
    case vk::Key0 + 6:
    case vk::Numpad0 + 6:
        IntCyclera = false;
        tCyclera.stop();
        break;
    case vk::Key0 + 7:
    case vk::Numpad0 + 7:
        queue(internal("moveabs", "0"));
        break;
    case vk::Key0 + 8:
    case vk::Numpad0 + 8:
        FollowMouse = true;
        break;
    case vk::Key0 + 9:
    case vk::Numpad0 + 9:
        FollowMouse = false;
        break;
    // Letters are offsets from KeyA: 'C' - 'A' is 2, which gives the third letter.
    case vk::KeyA + ('C' - 'A'):
        if (fStatusStream)
            fStatusStream->ClearPanels();
        // The labels are cleared even when there is no status stream. The const view keeps the
        // loop from detaching a shared Qt container.
        for (QLabel *panel : std::as_const(StatusPanels))
            panel->clear();
        break;
    case vk::KeyA + ('D' - 'A'):
        DumpConfiguration();
        break;
    case vk::KeyA + ('F' - 'A'):
        queue(tempNodes().AddIntDrvCmd(QStringLiteral("dump"), QStringLiteral("rss")));
        // Sounds as soon as the command is handed over, not when the dump is done.
        SystemBeep();
        break;
    case vk::KeyA + ('I' - 'A'):
        queue(internal("hideframe", "true"));
        break;
    case vk::KeyA + ('J' - 'A'):
        queue(tempNodes().AddIntDrvCmd(QStringLiteral("showsipinfo"), QStringLiteral("sip")));
        break;
    case vk::KeyA + ('L' - 'A'):
        ToggleCommandLog();
        break;
    case vk::KeyA + ('M' - 'A'): {
        const QString version = PluginHostVersion();
        korvel::AddStatus(QStringLiteral("Drv: ")
                          + (version.isEmpty() ? QStringLiteral("Manager not loaded") : version));
        break;
    }
    case vk::KeyA + ('O' - 'A'):
        ServiceStatusDump(false);
        break;
    case vk::KeyA + ('P' - 'A'):
        ServiceStatusDump(true);
        break;
    case vk::KeyA + ('Q' - 'A'):
        queue(internal("shutdown"));
        break;
    case vk::KeyA + ('R' - 'A'):
        FormResize(nullptr);
        break;
    case vk::KeyA + ('S' - 'A'):
        statusBar()->setVisible(!statusBar()->isVisible());
        // Asked again after the switch, because a status bar shown inside a hidden window still
        // counts as not visible; the panels are then not laid out.
        if (statusBar()->isVisible())
            LayoutStatusPanels();
        break;
    case vk::KeyA + ('U' - 'A'):
        // Reset before the report, so the line reads "Cmds: 0"; Z reports the running count and
        // leaves it alone.
        CmdsProcessed = 0;
        korvel::AddStatus(QStringLiteral("Cmds: ") + QString::number(CmdsProcessed));
        break;
    case vk::KeyA + ('V' - 'A'):
        DumpStringTable();
        break;
    case vk::KeyA + ('X' - 'A'):
        ScrollFirstBrowser(50, 0);
        break;
    case vk::KeyA + ('Y' - 'A'):
        ScrollFirstBrowser(0, 50);
        break;
    case vk::KeyA + ('Z' - 'A'):
        korvel::AddStatus(QStringLiteral("Cmds: ") + QString::number(CmdsProcessed));
        break;
    case vk::Oem2:
        queue(tempNodes().AddIntDrvCmd(QStringLiteral("senddtmf"), QStringLiteral("sip"),
                                       {QStringLiteral("dtmf"), QStringLiteral("#")}));
        break;
    default:
        break;
    }
    return killKeys;
}

void TRunboarderMain::ShowServiceDialog(const DialogRequest &request)
{
    // Only the first button caption is used. The check for an empty list is needed because first()
    // must not be called on one.
    MessageDlgOK(request.instruction, request.content,
                 request.buttons.isEmpty() ? QStringLiteral("Ok") : request.buttons.first(), request.icon);
}

void TRunboarderMain::DumpConfiguration()
{
    DialogRequest request;
    request.instruction = QStringLiteral("Dump-Info");
    request.buttons = {QStringLiteral("Ok")};
    const QString file = QDir(ProgOptions ? ProgOptions->ConfPath : QString())
                             .filePath(QStringLiteral("dump.qcfg"));
    // The order of the tests matters: without ProgOptions the path falls back to the current
    // directory, and the earlier tests stop before anything is written there. A missing
    // configuration and a failed write give the same warning.
    if (TheConfiguration && ProgOptions && xml::SaveFile(*TheConfiguration, file)) {
        request.content = QStringLiteral("Dump.qcfg was successfully written.");
    } else {
        request.content = QStringLiteral("Could not save the current configuration!");
        request.icon = DialogIcon::Warning;
    }
    ShowServiceDialog(request);
}

void TRunboarderMain::DumpStringTable()
{
    DialogRequest request;
    request.instruction = QStringLiteral("Languagedump-Info");
    request.buttons = {QStringLiteral("Ok")};
    const QString file = QDir(ProgOptions ? ProgOptions->AppPath : QString())
                             .filePath(QStringLiteral("languagedump.scfg"));
    // ProgOptions is tested first for the same reason as in DumpConfiguration, but this file goes
    // to AppPath instead of ConfPath.
    if (ProgOptions && gResString().DumpXMLFile(file)) {
        request.content = QStringLiteral("languagedump.scfg was successfully written.");
    } else {
        request.content = QStringLiteral("languagedump.scfg could not be written!");
        request.icon = DialogIcon::Warning;
    }
    ShowServiceDialog(request);
}

void TRunboarderMain::ToggleCommandLog()
{
    // SetScreenDetails may have created the log already; replacing it here would lose its state,
    // so a new one is made only when none exists. It is kept after the toggle for the next press.
    if (!fCmdLogStream)
        fCmdLogStream = std::make_unique<CommandLog>(ProgOptions ? ProgOptions->ConfPath : QString());
    ShowServiceDialog(CommandLogToggleDialog(fCmdLogStream->Toggle()));
}

void TRunboarderMain::ServiceStatusDump(bool clearAfter)
{
    // Without a status stream the key does nothing and no dialog appears.
    if (!fStatusStream)
        return;
    // The dump comes first because CollectStatus is read back from the stream afterwards, which
    // carries any change made by the dump into the options.
    const DialogRequest request = fStatusStream->ServiceDump(clearAfter);
    // The dump at the end of the program follows the same switch.
    if (ProgOptions)
        ProgOptions->CollectStatus = fStatusStream->CollectStatus();
    // Shown last, so the options already agree with the stream while the dialog is open.
    ShowServiceDialog(request);
}

} // namespace korvel
