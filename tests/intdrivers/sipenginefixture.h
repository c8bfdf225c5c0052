/*
 * Drives the whole program from outside through one XML configuration and judges it by its status
 * text. The configuration carries the server's address and a local SIP port picked by the fixture,
 * so a test knows where to aim raw datagrams. start() launches the program and waits for the first
 * registration; after that a test sends traffic and waits for status lines to grow in number.
 * expectCleanEnd() comes last, because it ends the program the other checks need running.
 */
#pragma once
// The real program's telephone registered at Kamailio, with Bob as a peer and
// a stranger's raw SIP socket: the runs that hold the telephone against what
// the network sends, each ending with the interface's largest stall measured
// and SIGTERM ending the program cleanly.
#include "intdrivers/sipkorvelfixture.h"
#include "tests/voipsupport/rawsip.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdio>

namespace korvel::test {

// The bound is exclusive: a largest gap of 499 ms passes, one of 500 ms fails.
inline constexpr int kMaxStallMs = 500;

struct SipRunOptions
{
    QByteArray driverExtras;  // more settings of the telephone driver
    QByteArray commands;      // stored commands
};

// The pieces are joined without escaping, so driverExtras and commands must already be well-formed
// XML elements.
inline QByteArray sipRunConfiguration(const Kamailio &server, int sipPort, const SipRunOptions &o)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile>"
           "<screen><invisible>True</invisible></screen><internaldriversettings>" + heartbeatDriver() +
           "<driver name=\"sip\"><sipid>alice</sipid><sippass>" + QByteArray(Kamailio::kPassword) + "</sippass>"
           "<sipserver>" + server.host().toUtf8() + "</sipserver>"
           "<sipserverport>" + QByteArray::number(server.port()) + "</sipserverport>"
           "<localport>" + QByteArray::number(sipPort) + "</localport>"
           "<videoindeviceindex>5000</videoindeviceindex>" + o.driverExtras + "</driver>"
           "</internaldriversettings><driversettings/></user_profile>"
           "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth><ywidth>100</ywidth>"
           "</object></objectlist><menulist><start>m1</start><menu id=\"m1\">"
           "<entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
           "<commandlist>" + o.commands + "</commandlist>"
           "<firstcommandlist>" + startHeartbeat(50) + "</firstcommandlist>"
           "</configuration>\n";
}

// The id is what an event setting of the driver refers to: with the setting ringing holding
// "take", the command with the id "take" runs when a call rings.
inline QByteArray sipCommand(const QByteArray &id, const QByteArray &data)
{
    return "<command id=\"" + id + "\" type=\"intdriver\"><driver>sip</driver><data>" + data + "</data></command>";
}

// The engine's process among the program's children; 0 when none runs.
inline qint64 helperPid(qint64 parent)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the directory listing and this open, so a failure only skips
        // the entry.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The process name stands in parentheses and may itself hold spaces or parentheses, so the
        // split starts after the last one. "812 (KorvelVoip) S 640 ..." leaves "S" in field 0 and
        // the parent's id 640 in field 1.
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (text.contains("(KorvelVoip)") && fields.size() > 1 && fields[1].toLongLong() == parent)
            return pid;
    }
    return 0;
}

// The kernel gives the figure in kB and the division rounds down: 51300 kB reads as 50. A process
// that is gone reads as 0, so a difference of two readings shows growth only while it lives.
inline qint64 residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return 0;
}

class SipEngine : public SipKorvelTest
{
protected:

    void start(const SipRunOptions &options = {})
    {
        startOn(sipRunConfiguration(server, sipPort, options));
        // A fatal assertion leaves only this helper, not the calling test, which goes on after a
        // failed start.
        ASSERT_TRUE(statusCountReaches("sip: Register Success", 1, 30000)) << qPrintable(korvel.status());
    }

    int statusCount(const QString &text) const { return int(korvel.status().count(text)); }
    bool statusCountReaches(const QString &text, int n, int ms)
    {
        // The wait also ends when the program dies, which saves the full timeout; the second
        // comparison then tells a reached count from a death.
        return PumpUntil([&] { return statusCount(text) >= n || !korvel.running(); }, ms) && statusCount(text) >= n;
    }

    // The telephone is registered again (after a lost engine) and works: a
    // call from Bob rings it.
    void expectTelephoneWorks()
    {
        const int lost = statusCount(QStringLiteral("sip: VoIP engine lost ("));
        if (lost > 0) {
            // One registration belongs to the first engine and one to each replacement, so after
            // two lost engines three are expected.
            EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: Register Success"), 1 + lost, 10000))
                << qPrintable(korvel.status());
        }
        // Taken before the call, so that an earlier call's line cannot pass for this one.
        const int incoming = statusCount(QStringLiteral("sip: Invite Incoming"));
        const int session = bob.kit.call(QStringLiteral("sip:alice@") + server.host(), true);
        ASSERT_GE(session, 1);
        EXPECT_TRUE(statusCountReaches(QStringLiteral("sip: Invite Incoming"), incoming + 1, 10000))
            << qPrintable(korvel.status());
        bob.kit.terminateCall(session);
        // The condition never holds, so this simply handles events for 300 ms and lets the hang-up
        // go out.
        PumpUntil([] { return false; }, 300);
    }

    // Alive, never stalled, and ended cleanly by SIGTERM.
    void expectCleanEnd()
    {
        ASSERT_TRUE(korvel.running()) << qPrintable(korvel.status()) << qPrintable(korvel.standardError());
        // Copied before SIGTERM, so the time the program takes to shut down does not count as a
        // stall.
        const QString status = korvel.status();
        const qint64 stall = largestGap(status);
        std::printf("largest stall of the interface: %lld ms\n", qlonglong(stall));
        EXPECT_LT(stall, kMaxStallMs) << qPrintable(status);
        EXPECT_FALSE(status.contains(QLatin1String("EXCEPTION"))) << qPrintable(status);
        korvel.terminate();
        ASSERT_TRUE(korvel.finish(15000));
        EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    }

    int sipPort = Kamailio::freeUdpPort("127.0.0.1");
    RawSip stranger;
};

} // namespace korvel::test
