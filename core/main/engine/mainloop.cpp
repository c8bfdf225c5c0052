// The start message: the end of start-up and the command loop, which runs
// every queued command and performs a requested restart.
#include "core/main/window/runboardermain.h"

#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/config/conffile.h"
#include "core/config/confignodes.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"
#include "core/main/startup/splashseam.h"
#include "core/main/engine/varpair.h"

#include <QCoreApplication>

#include <exception>

namespace korvel {

namespace {

QString resText(const char *tag) { return gResString().GetString(QString::fromLatin1(tag)); }

QString exceptionMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace

void TRunboarderMain::WMStartMainLoop()
{
    if (m_ending || m_started)
        return;
    m_started = true;
    InstallAppMessageFilter();
    KeepKioskFocus();
    if (splash::Exists())
        splash::SetText(resText("res_init_setscreen"));
    SetScreenDetails();
    ConfLoaded();
    if (tAutoPause.interval() > 0)
        tAutoPause.start();

    QStringList fromStr = gFromStr;
    QStringList toStr = gToStr;
    try {
        RunFirstCommandList(fromStr, toStr);
    } catch (...) {
        korvel::AddStatus(QStringLiteral("EXCEPTION! ") + exceptionMessage(std::current_exception()));
    }
    RunCommandLoop();
}

void TRunboarderMain::RunCommandLoop()
{
    for (;;) {
        QCoreApplication::processEvents();
        // The loop runs inside the start message, so Qt never sees control
        // return to its event loop, and objects whose deletion was deferred
        // would never go (the page engine frees each frame's drawing surface
        // that way). Between two commands nothing of a command is on the
        // stack: this is where Qt's own loop would delete them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!TheCmdQueue || !TheCmdQueue->WaitForCmd())
            return;
        // Whatever a command throws, the loop goes on: it is the only thing
        // that keeps the user's interface alive.
        try {
            RunQueuedCommand();
        } catch (...) {
            korvel::AddStatus(QStringLiteral("EXCEPTION! ") + exceptionMessage(std::current_exception()));
        }
        if (fRestart && !RestartConf())
            return;
    }
}

void TRunboarderMain::RunQueuedCommand()
{
    QueuedCmdVars vars(*this);
    QStringList &fromStr = vars.from();
    QStringList &toStr = vars.to();
    xml::OwnedNode cmd = TheCmdQueue->Pop();
    if (!cmd)
        return;
    const QString fromId = xml::AttributeText(cmd.node(), "fromid");
    const QString sendId = xml::AttributeText(cmd.node(), "sendid");

    bool result = false;
    std::exception_ptr failure;
    try {
        m_ownErrorClaimed = false;
        result = HandleCmd(cmd.node(), true, fromStr, toStr, false);
        const bool ownError =
            m_ownErrorClaimed || xml::LenientBool(xml::AttributeText(cmd.node(), "ownerror"), false);
        if (!result && !ownError) {
            const TScopedVar reason(fromStr, toStr, QStringLiteral("%reason%"), QStringLiteral("unknown"));
            RunOnMultiList(cmd.node(), {"onerrorenter", "onerror", "onerrorexit"}, true, fromStr, toStr,
                           true);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    cmd = xml::OwnedNode();

    // The sender asked for the result: it gets one, also when the command
    // ended in an exception.
    if (!fromId.isEmpty() && !sendId.isEmpty()) {
        const xml::OwnedNode answer = tempNodes().AddDrvResult(fromId, sendId, result);
        LogCmd(answer.node());
        HandleDrvCmd(answer.node(), false, fromStr, toStr);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Closes the configuration and launches the one in TheConfiguration's file
// again. Whatever fails, the program must not run on with a configuration
// that is half closed: it ends after the restart dialog.
bool TRunboarderMain::RestartConf()
{
    fRestart = false;
    QString failure;
    try {
        CloseConf();
        const ConfReadContext context = confReadContext();
        if (fPendingConfiguration) {
            // loadconfig has read and checked it already.
            TheConfiguration = std::move(fPendingConfiguration);
        } else {
            // Its result is not used: what the document holds now is
            // launched, and a launch that fails ends the program below.
            ReadConfFile(*TheConfiguration, context);
        }
        if (LaunchConf()) {
            SetScreenDetails();
            // After a restart the window shows, whatever `invisible` says.
            show();
            if (splash::Exists()) {
                splash::BringToFront(this);
                splash::FreeForClose();
            }
            ConfLoaded();
            return true;
        }
    } catch (...) {
        failure = exceptionMessage(std::current_exception());
        korvel::AddStatus(QStringLiteral("EXCEPTION! ") + failure);
    }
    if (!m_ending) {
        ShowErrorDialog(resText("err_restart"));
        EndProgram(1, failure.isEmpty() ? QStringLiteral("the configuration could not be restarted")
                                        : QStringLiteral("the restart failed: ") + failure);
    }
    return false;
}

} // namespace korvel
