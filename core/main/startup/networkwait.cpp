// The wait for a working network connection before a configuration loads.
#include "core/main/window/runboardermain.h"

#include "core/common/status.h"
#include "core/common/textformat.h"
#include "core/common/waits.h"
#include "core/common/ping.h"
#include "core/main/startup/pingthread.h"

namespace korvel {

bool TRunboarderMain::WaitForNetwork(const QString &server)
{
    return WaitForNetwork(server, -1);
}

bool TRunboarderMain::WaitForNetwork(const QString &server, int limitMs)
{
    const QString host = (server.isEmpty() && ProgOptions ? ProgOptions->WaitforNet : server).trimmed();
    if (host.isEmpty())
        return false;
    // The name goes to the system's ping as an argument: one that looks like
    // an option is refused.
    if (IsRefusedHostName(host)) {
        korvel::AddStatus(QStringLiteral("NETWAIT: refused server name ") + host);
        return false;
    }

    WaitEvent finished(true);
    TPingThread thread(host, finished);
    // The wait pumps events, so the splash window's Cancel button works.
    WaitEvent *const events[] = {&finished};
    const bool answered = WaitForHandlesTimeout(events, limitMs) == 0;
    // Also when the wait ended early (time limit, end of the program): the
    // thread sees the request, stops within a moment and is joined here.
    thread.requestInterruption();
    thread.wait();
    return answered && thread.ReturnValue() != 0 && !IsProgramEnding();
}

QString TRunboarderMain::NetworkWaitFailure(const QString &server) const
{
    const QString host = (server.isEmpty() && ProgOptions ? ProgOptions->WaitforNet : server).trimmed();
    if (host.isEmpty())
        return QStringLiteral("the network wait has no server: give one as -nServername or as the key "
                              "network/waitserver of korvel.ini in the program folder");
    if (IsRefusedHostName(host))
        return FormatText(QStringLiteral("the network wait refused the server name \"%s\", which looks like an "
                                         "option"),
                          {host});
    if (IsProgramEnding())
        return QStringLiteral("the network wait was cancelled");
    return FormatText(QStringLiteral("the network wait ended without an answer from the server \"%s\""), {host});
}

} // namespace korvel
