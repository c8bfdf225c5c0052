// Internal actions that reach the system: programs, the bell, the network,
// folders and the end of the program or of the machine.
#include "core/main/actions/intactions.h"

#include "core/common/bell.h"

#include "core/common/resstring.h"
#include "core/common/shutdown.h"
#include "core/common/status.h"
#include "core/config/confload.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/tempnodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/startup/splashseam.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace korvel {

namespace {

constexpr int kShutdownWarningSeconds = 15;
// The longest a waitfornetwork keeps the command loop when its command
// gives no `timeout`.
constexpr int kDefaultNetworkWaitMs = 120000;

// Starts `program` with `arguments` on its own, in the folder of the
// program when it names one. Never through a shell.
bool startProgram(const QString &program, const QStringList &arguments)
{
    const QFileInfo info(program);
    const QString folder = program.contains(u'/') ? info.absolutePath() : QString();
    return QProcess::startDetached(program, arguments, folder);
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
               || scheme == QLatin1String("mailto"));
}

} // namespace

// runprogram: `data` names a file or a program. A file that exists as the
// whole text is started when it is executable and else opened with the
// desktop's application for it; a web address is opened the same way;
// otherwise the text is split into a program and its arguments (blanks
// separate, double quotes group) and the program started with them.
bool ActRunProgram(TIntAction &action)
{
    const QString text = ReadChildText(action.cmd, "data").trimmed();
    if (text.isEmpty())
        return false;

    const QString whole = ConfigPath(text);
    const QFileInfo file(whole);
    if (file.isFile()) {
        if (file.isExecutable())
            return startProgram(file.absoluteFilePath(), {});
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
    }
    if (isWebAddress(text))
        return QDesktopServices::openUrl(QUrl(text, QUrl::StrictMode));

    QStringList arguments = QProcess::splitCommand(text);
    if (arguments.isEmpty())
        return false;
    QString program = ConfigPath(arguments.takeFirst());
    if (!program.contains(u'/'))
        program = QStandardPaths::findExecutable(program);
    const QFileInfo programInfo(program);
    if (program.isEmpty() || !programInfo.isFile() || !programInfo.isExecutable())
        return false;
    return startProgram(programInfo.absoluteFilePath(), arguments);
}

// shutdown: with `system` "shutdown" or "reboot" the machine is powered off
// or restarted (forced, after a warning); in every case the main window
// then closes, which ends the program with its stop list. When the machine
// refuses to go down the program stays: its user could not start it again.
bool ActShutdown(TIntAction &action)
{
    const QString system = xml::ReadString(action.cmd, "system");
    const bool shutdown = xml::SameText(system, QStringLiteral("shutdown"));
    const bool reboot = xml::SameText(system, QStringLiteral("reboot"));
    if (shutdown || reboot) {
        const QString message =
            gResString().GetString(reboot ? QStringLiteral("msg_rebootsys") : QStringLiteral("msg_shutdownsys"));
        if (!ShutdownSystem(message, reboot, true, kShutdownWarningSeconds)) {
            korvel::AddStatus(QStringLiteral("SHUTDOWN: refused by the system"));
            return false;
        }
    }
    action.form.close();
    return true;
}

// beep: the system's bell for the sound type in `data` (0 when not given);
// fails when the bell cannot ring.
bool ActBeep(TIntAction &action)
{
    return SystemBeep(xml::ReadInteger(action.cmd, "data", 0));
}

// waitfornetwork: waits until the server `data` (empty: the server of the
// start-up option) answers, showing "res_init_wait" and Cancel on the
// splash window while one exists. Ends without an answer when the program
// ends or after `timeout` milliseconds (two minutes when not given), so
// that the command loop never waits for ever.
bool ActWaitForNetwork(TIntAction &action)
{
    const QString server = ReadChildText(action.cmd, "data");
    int limit = xml::ReadInteger(action.cmd, "timeout", kDefaultNetworkWaitMs);
    if (limit <= 0)
        limit = kDefaultNetworkWaitMs;

    const bool splashShown = splash::Exists();
    const QString savedText = splash::Text();
    if (splashShown) {
        splash::SetText(gResString().GetString(QStringLiteral("res_init_wait")));
        splash::ShowCancel(true);
    }
    const bool result = action.form.WaitForNetwork(server, limit);
    // The splash window may have gone during the wait.
    if (splashShown && splash::Exists()) {
        splash::SetText(savedText);
        splash::ShowCancel(false);
    }
    return result;
}

// getpath: a `pathinfo` answer with the sound or picture folder (`type`
// soundpath or picturepath; empty for anything else) to the device
// `fromid`.
bool ActGetPath(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const QString device = xml::AttributeText(action.cmd, "fromid");
    if (device.isEmpty())
        return false;
    const QString kind = xml::ReadString(action.cmd, "type");
    QString path;
    if (form.ProgOptions) {
        if (xml::SameText(kind, QStringLiteral("soundpath")))
            path = form.ProgOptions->SndPath;
        else if (xml::SameText(kind, QStringLiteral("picturepath")))
            path = form.ProgOptions->PicPath;
    }
    return QueueAnswerFirst(form, AnswerFactory(form).AddRetPath(
                                      device, xml::AttributeText(action.cmd, "sendid"), kind, path));
}

} // namespace korvel
