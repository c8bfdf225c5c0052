// Whole runs of the real program with infrared devices that misbehave: a
// sampler that floods its port with bytes, one that says nothing, and an
// IRTrans server that takes the connection and never answers; and a serial
// port shared by the switch box and the sampler whose adapter is pulled out
// and replaced. The interface's heartbeat shows how long the command engine
// stood still; threads and descriptors must stay as they were, and SIGTERM
// must end the program.
#include "input/pseudoport.h"
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTime>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace korvel;
using namespace korvel::test;
using test::Korvel;

namespace {

// A listening loopback socket that never accepts: the kernel takes the
// connection, nobody answers a line.
class QuietServer
{
public:
    QuietServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        listen(m_fd, 8);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~QuietServer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

QByteArray configuration(const QByteArray &drivers, const QByteArray &firstList, const QByteArray &fire = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<invisible>True</invisible></screen><input><events><fire>True</fire><left>True</left></events>"
           "<general><sendalways>True</sendalways></general></input><internaldriversettings>"
           + heartbeatDriver() + "</internaldriversettings><driversettings>" + drivers
           + "</driversettings></user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos>"
           "<xwidth>100</xwidth><ywidth>100</ywidth><fire>" + markCommand("fire") + fire + "</fire></object>"
           "</objectlist><menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\"><ref>o1</ref>"
           "</entry></menu></menulist><firstcommandlist>" + firstList + "</firstcommandlist></configuration>\n";
}

QByteArray sendEvery(int ms, const QByteArray &command)
{
    return "<command type=\"intdriver\"><driver>timer</driver><data><action>start</action><id>ir</id>"
           "<periodic>True</periodic><time>" + QByteArray::number(ms) + "</time>" + command + "</data></command>";
}

const QByteArray kSamplerCode = "<command type=\"driver\"><device>2</device><data><text>0123456789ABCDEFQRST</text>"
                                "</data></command>";

// The program with the modem-line preload, on `config`, with `plugins` in its
// folder; waits for the status line `started`.
void startRun(Korvel &korvel, const ScratchDir &dir, const ProgramFolder &folder, const QByteArray &config,
              const QStringList &plugins, const QString &started = QStringLiteral("@beat"))
{
    for (const std::string &entry : ModemPreloadEnvironment()) {
        const size_t eq = entry.find('=');
        korvel.setEnvironment(QString::fromStdString(entry.substr(0, eq)), QString::fromStdString(entry.substr(eq + 1)));
    }
    korvel.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                          qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    for (const QString &name : plugins)
        folder.addPlugin(name);
    const QString file = dir.write(QStringLiteral("run.qcfg"), config);
    korvel.setProgram(folder.program());
    korvel.start({QStringLiteral("-c") + file, QStringLiteral("-t")});
    ASSERT_TRUE(korvel.waitForStatus(started, 30000))
        << qPrintable(korvel.status()) << qPrintable(korvel.standardError());
}

qint64 terminateRun(Korvel &korvel, const char *name)
{
    const Korvel::Ending ending = korvel.endBySignal(15000);
    std::printf("[ figures ] %s: SIGTERM ended the program after %lld ms\n", name, static_cast<long long>(ending.ms));
    EXPECT_TRUE(ending.ended);
    return ending.ms;
}

void useModemFolder(const ScratchDir &dir)
{
    QDir().mkpath(dir.file(QStringLiteral("modem")));
    setenv("KORVEL_MODEM_DIR", dir.file(QStringLiteral("modem")).toLocal8Bit().constData(), 1);
}

} // namespace

TEST(SerialDeviceRun, FloodingOrSilentSamplersAndAQuietIrServerNeverHoldTheInterface)
{
    QuietServer server;
    const struct
    {
        const char *name;
        QByteArray drivers;
        QByteArray command;
        bool flood;
    } cases[] = {
        {"flooding sampler", "<driver name=\"Irvela\"><port>1</port><timeout>2000</timeout></driver>", kSamplerCode, true},
        {"silent sampler", "<driver name=\"Irvela\"><port>1</port><timeout>8000</timeout></driver>", kSamplerCode, false},
        {"quiet IR server",
         "<driver name=\"Lumeret\"><host>127.0.0.1</host><port>" + QByteArray::number(server.port()) + "</port></driver>",
         "<command type=\"driver\"><device>10</device><data><xdata><remote>tv</remote><command>power</command>"
         "</xdata></data></command>",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        useModemFolder(dir);
        ProgramFolder folder(dir);
        PseudoPort port(folder.path().toStdString(), 1);
        // The sampler floods from its first byte on, as one that is stuck.
        std::atomic<bool> flooding{c.flood};
        std::thread flood([&] {
            while (flooding) {
                try {
                    port.write(std::string(64, 'x'));
                } catch (...) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the line is full
                }
            }
        });
        Korvel korvel(dir);
        // A code every second, in the background.
        QByteArray command = c.command;
        command.replace("<command type=\"driver\">", "<command type=\"driver\" background=\"True\">");
        startRun(korvel, dir, folder, configuration(c.drivers, startHeartbeat(50) + sendEvery(1000, command)),
                 {QString::fromUtf8(c.drivers.mid(14, c.drivers.indexOf('"', 14) - 14))});
        korvel.waitForStatus(QStringLiteral("never"), 2000);
        const Usage early = usageOf(korvel.pid());
        korvel.waitForStatus(QStringLiteral("never"), 3000);
        const Usage late = usageOf(korvel.pid());
        const QString status = korvel.status();
        const qint64 stallBetween = largestGap(status);
        // A program that stopped beating for good stands still until now.
        const QList<qint64> allBeats = test::statusTimes(status, QStringLiteral("@beat"));
        const qint64 stillFor = allBeats.isEmpty() ? -1 : QTime::currentTime().msecsSinceStartOfDay() - allBeats.last();
        const qint64 stall = std::max(stallBetween, stillFor);
        std::printf("[ figures ] %s: largest stall %lld ms, threads %lld -> %lld, descriptors %lld -> %lld\n", c.name,
                    static_cast<long long>(stall), static_cast<long long>(early.threads),
                    static_cast<long long>(late.threads), static_cast<long long>(early.descriptors),
                    static_cast<long long>(late.descriptors));
        EXPECT_GT(statusTimes(status, QStringLiteral("@beat")).size(), 40) << qPrintable(status);
        EXPECT_LT(stall, 500) << qPrintable(status);
        EXPECT_LE(late.threads, early.threads + 1);
        EXPECT_LE(late.descriptors, early.descriptors + 2);
        EXPECT_LT(terminateRun(korvel, c.name), 10000);
        flooding = false;
        flood.join();
    }
}

// The switch box and the sampler on one port; the adapter is pulled out and
// a new one plugged in under the same entry: presses count and codes go out
// through the new one.
TEST(SerialDeviceRun, BothSharersOfAPortTakeANewAdapter)
{
    ScratchDir dir;
    useModemFolder(dir);
    ProgramFolder folder(dir);
    auto port = std::make_unique<PseudoPort>(folder.path().toStdString(), 1);
    Korvel korvel(dir);
    startRun(korvel, dir, folder,
             configuration("<driver name=\"Tastera\"><port>1</port><a32reset>0</a32reset></driver>"
                           "<driver name=\"Irvela\"><port>1</port><timeout>1000</timeout></driver>",
                           markCommand("started"), kSamplerCode + markCommand("sent")),
             {QStringLiteral("Tastera"), QStringLiteral("Irvela")}, QStringLiteral("@started"));
    // Presses are dropped while input is locked: let the start-up end.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    PseudoPort fresh(folder.path().toStdString(), 1); // takes the entry under ports/
    port->pull();
    EXPECT_TRUE(korvel.waitForStatus(QStringLiteral("switch box lost on COM1"), 5000)) << qPrintable(korvel.status());
    std::vector<std::string> heard;
    const int presses = 4;
    std::thread device([&] {
        for (int k = 0; k < 2 * presses; ++k) {
            const std::string got = fresh.read(8000);
            if (got.empty())
                return;
            heard.push_back(got);
            fresh.write(":");
        }
    });
    int counted = 0;
    for (int k = 0; k < presses; ++k) {
        const qsizetype before = statusTimes(korvel.status(), QStringLiteral("@sent")).size();
        fresh.setLines(TIOCM_CTS | TIOCM_DSR);
        for (int waited = 0; waited < 5000; waited += 50) {
            if (statusTimes(korvel.status(), QStringLiteral("@sent")).size() > before) {
                ++counted;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A combination counts from a state without lines, and the release
        // is held while the fire runs: let both pass.
        fresh.setLines(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("[ figures ] replaced adapter: %d of %d presses sent their code\n", counted, presses);
    EXPECT_EQ(counted, presses) << qPrintable(korvel.status());
    EXPECT_LT(terminateRun(korvel, "replaced adapter"), 10000);
    device.join();
    EXPECT_EQ(heard.size(), size_t(2 * presses));
    EXPECT_FALSE(korvel.status().contains(QStringLiteral("DRV: ERR DEV 2"))) << qPrintable(korvel.status());
}
