// Whole runs of the real program whose sound devices get stuck and stay so:
// a pipe whose reader stopped (every write blocks) and a sound server whose
// open never returns. A sound or a text every quarter of a second must not
// leave a thread and descriptors behind each time, the interface must keep
// its heartbeat, and SIGTERM must end the program, also while the start-up
// still probes a device that does not answer.
#include "audio/alsatestenv.h"
#include "audio/wavebytes.h"
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTime>

#include <thread>

using namespace korvel;
using test::Korvel;
using test::Usage;
using test::usageOf;

namespace {

QString writeSound(const test::ScratchDir &dir)
{
    std::vector<uint8_t> samples;
    for (int i = 0; i < 16000 * 4; ++i)
        test::WaveBytes::add16(samples, uint16_t(int16_t((i % 40 < 20) ? 9000 : -9000)));
    const auto bytes = test::WaveBytes().format(1, 1, 16000, 16).data(samples).bytes();
    const QString path = dir.file(QStringLiteral("sound.wav"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    return path;
}

QByteArray configuration(const char *plugin, const std::string &device, const QByteArray &firstList)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<invisible>True</invisible></screen><internaldriversettings>" + test::heartbeatDriver()
           + "</internaldriversettings><driversettings><driver name=\"" + plugin + "\"><audiodevice>"
           + QByteArray::fromStdString(device) + "</audiodevice></driver></driversettings></user_profile>"
           "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth><ywidth>100</ywidth>"
           "</object></objectlist><menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
           "<ref>o1</ref></entry></menu></menulist><firstcommandlist>" + firstList
           + "</firstcommandlist></configuration>\n";
}

// A periodic timer that plays (or speaks) in the background every `ms`.
QByteArray playEvery(int ms, const QByteArray &play)
{
    return test::timerCommand("play", ms, play, true);
}

} // namespace

TEST(StuckDeviceRun, APlayEveryQuarterSecondOnAStuckDeviceLeavesNoThreadsBehind)
{
    test::AlsaTestEnv alsa;
    test::ScratchDir dir;
    const QString sound = writeSound(dir);
    // Each case has a pipe of its own, which takes the first sound and then
    // stops reading.
    test::StalledPipe soundPipe(alsa.path("soundpipe"), 20000);
    test::StalledPipe speechPipe(alsa.path("speechpipe"), 20000);
    const QByteArray speak = "<command type=\"driver\" background=\"True\"><device>6</device><data><text>A text "
                             "that takes a while to speak, again and again.</text></data></command>";
    const struct
    {
        const char *plugin;
        const char *state;
        std::string device;
        QByteArray play;
    } cases[] = {
        {"Sonril", "stalled pipe", soundPipe.device(),
         "<command type=\"driver\" background=\"True\"><device>1</device><data><file>" + sound.toUtf8()
             + "</file></data></command>"},
        {"Talvos", "stalled pipe", speechPipe.device(), speak},
        // (The sound plug-in's start would probe this one for ever; the case
        // after this test has it.)
        {"Talvos", "open that never returns", alsa.slowDevice("hung.raw", 600000), speak},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " with a " + c.state);
        test::ScratchDir run;
        test::ProgramFolder prog(run);
        prog.addPlugin(QString::fromUtf8(c.plugin));
        const QString file = run.write(QStringLiteral("run.qcfg"),
                                       configuration(c.plugin, c.device, test::startHeartbeat(50) + playEvery(250, c.play)));
        Korvel korvel(run);
        korvel.setProgram(prog.program());
        korvel.start({QStringLiteral("-c") + file});
        ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("@beat"), 20000)) << qPrintable(korvel.status());
        // The device is stuck after a few plays, and the plays say so; from
        // then on nothing may grow. (How soon depends on the machine's load.)
        EXPECT_TRUE(korvel.waitForStatus(QStringLiteral("is stuck in an earlier call"), 30000))
            << qPrintable(korvel.status());
        const Usage early = usageOf(korvel.pid());
        korvel.waitForStatus(QStringLiteral("never"), 3500); // fourteen more plays
        const Usage late = usageOf(korvel.pid());
        const QString status = korvel.status();
        const QList<qint64> beats = test::statusTimes(status, QStringLiteral("@beat"));
        const qint64 stallBetween = test::largestGap(status);
        // A program that stopped beating for good stands still until now.
        const QList<qint64> allBeats = test::statusTimes(status, QStringLiteral("@beat"));
        const qint64 stillFor = allBeats.isEmpty() ? -1 : QTime::currentTime().msecsSinceStartOfDay() - allBeats.last();
        const qint64 stall = std::max(stallBetween, stillFor);
        std::printf("[ figures ] %s, %s: threads %lld -> %lld, descriptors %lld -> %lld, largest stall %lld ms\n",
                    c.plugin, c.state, static_cast<long long>(early.threads), static_cast<long long>(late.threads),
                    static_cast<long long>(early.descriptors), static_cast<long long>(late.descriptors),
                    static_cast<long long>(stall));
        EXPECT_LE(late.threads, early.threads + 2);
        EXPECT_LE(late.descriptors, early.descriptors + 4);
        EXPECT_GT(beats.size(), 40) << qPrintable(status);
        EXPECT_LT(stall, 500) << qPrintable(status);

        const Korvel::Ending ending = korvel.endBySignal(15000);
        std::printf("[ figures ] %s, %s: SIGTERM ended the program after %lld ms\n", c.plugin, c.state,
                    static_cast<long long>(ending.ms));
        EXPECT_TRUE(ending.ended);
        EXPECT_LT(ending.ms, 10000);
    }
}

// The start probes the sound device in the foreground, as it always has; a
// sound server that never answers must not keep the program from ending.
TEST(StuckDeviceRun, SigtermEndsAStartThatProbesAHungSoundServer)
{
    test::AlsaTestEnv alsa;
    test::ScratchDir run;
    test::ProgramFolder prog(run);
    prog.addPlugin(QStringLiteral("Sonril"));
    const QString file = run.write(QStringLiteral("run.qcfg"),
                                   configuration("Sonril", alsa.slowDevice("hung.raw", 600000), test::startHeartbeat(50)));
    Korvel korvel(run);
    korvel.setProgram(prog.program());
    korvel.start({QStringLiteral("-c") + file});
    // Well into the probe.
    korvel.waitForStatus(QStringLiteral("never"), 3000);
    ASSERT_TRUE(korvel.running());
    const Korvel::Ending ending = korvel.endBySignal(15000);
    std::printf("[ figures ] Sonril start on a hung server: SIGTERM ended the program after %lld ms\n",
                static_cast<long long>(ending.ms));
    EXPECT_TRUE(ending.ended);
    EXPECT_LT(ending.ms, 10000);
}
