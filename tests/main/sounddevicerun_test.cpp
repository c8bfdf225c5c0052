// Whole runs of the real program whose speech or sound plug-in plays into a
// device that misbehaves as real ones do: a pipe whose reader stops taking
// data (every write blocks), a card whose clock stops without an error, and a
// device that takes seconds to open. The interface's heartbeat shows how long
// the command engine stood still; SIGTERM must end the program in every state.
#include "audio/alsatestenv.h"
#include "audio/wavebytes.h"
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QTime>

#include <algorithm>
#include <climits>

using namespace korvel;
using test::Korvel;

namespace {

// The largest pause of the interface that a device may cause: a few frames
// of a machine busy with other work.
constexpr qint64 kMaxStallMs = 500;

struct Plugin {
    const char *name;
    QByteArray device;
};

using test::markCommand;
using test::timerCommand;

// A text for the speech plug-in or a sound file for the sound plug-in, run in
// the background, as a non-blocking command (which the next heartbeat stops)
// or as a blocking one.
QByteArray play(const Plugin &plugin, const QByteArray &what, const QByteArray &how)
{
    const QByteArray data = QByteArray(plugin.name) == "Talvos" ? "<text>" + what + "</text>" : "<file>" + what + "</file>";
    return "<command type=\"driver\" " + how + "><device>" + plugin.device + "</device><data>" + data
           + "</data></command>";
}

// The times of the lines that hold `text`, from `from` to `to` (ms of the day).
QList<qint64> timesBetween(const QString &status, const QString &text, qint64 from, qint64 to)
{
    QList<qint64> out;
    for (const qint64 t : test::statusTimes(status, text))
        if (t >= from && t <= to)
            out.append(t);
    return out;
}

} // namespace

TEST(SoundDeviceRun, AStuckSlowOrStoppedDeviceNeverHoldsTheInterfaceAndSigtermEndsTheProgram)
{
    test::AlsaTestEnv alsa;
    test::ScratchDir dir;
    test::StalledPipe pipe(alsa.path("pipe"), 20000);
    const QString sound = dir.file(QStringLiteral("long.wav"));
    {
        std::vector<uint8_t> samples;
        for (int i = 0; i < 16000 * 8; ++i)
            test::WaveBytes::add16(samples, uint16_t(int16_t((i % 40 < 20) ? 9000 : -9000)));
        const auto bytes = test::WaveBytes().format(1, 1, 16000, 16).data(samples).bytes();
        QFile f(sound);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }
    const QByteArray longText = "This is a long text that takes many seconds to speak from its beginning to its very "
                                "end, so that the device has plenty of time to get stuck in the middle of it.";
    const QString shortSound = dir.file(QStringLiteral("short.wav"));
    {
        std::vector<uint8_t> samples;
        for (int i = 0; i < 24000; ++i)
            test::WaveBytes::add16(samples, uint16_t(int16_t((i % 40 < 20) ? 9000 : -9000)));
        const auto bytes = test::WaveBytes().format(1, 1, 16000, 16).data(samples).bytes();
        QFile f(shortSound);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }

    const Plugin plugins[] = {{"Talvos", "6"}, {"Sonril", "1"}};
    const struct {
        const char *name;
        std::string device;
        bool stalls; // the device stops taking sound (else it is only slow)
    } states[] = {
        {"stalled pipe", pipe.device(), true},
        {"stopped clock", alsa.stoppingDevice("clock.raw", 500), true},
        {"slow open", alsa.slowDevice("slow.raw", 2500), false},
    };
    for (const Plugin &plugin : plugins) {
        const bool speech = QByteArray(plugin.name) == "Talvos";
        const QByteArray what = speech ? longText : sound.toUtf8();
        const QByteArray brief = speech ? QByteArray("A shorter one, of a second or two.") : shortSound.toUtf8();
        for (const auto &state : states) {
            SCOPED_TRACE(std::string(plugin.name) + " with a " + state.name);
            test::ScratchDir run;
            test::ProgramFolder prog(run);
            prog.addPlugin(QString::fromUtf8(plugin.name));

            // A sound that the device holds; later a second one and a third
            // that the next heartbeat stops; then a short blocking one; at
            // last one more that the device holds when SIGTERM comes. (The
            // timer's commands may run while a blocking one waits, so the
            // last comes well after the blocking one has ended.)
            const QByteArray list = test::startHeartbeat(50) + markCommand("go") + play(plugin, what, "background=\"True\"")
                                    + timerCommand("b", 1200, play(plugin, what, "background=\"True\""))
                                    + timerCommand("c", 1300, play(plugin, what, "blocking=\"False\""))
                                    + timerCommand("d", 2450, play(plugin, brief, "blocking=\"True\""))
                                    + timerCommand("e", 7500, play(plugin, what, "background=\"True\""))
                                    + timerCommand("l", 7550, markCommand("last"));
            const QByteArray config =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
                "<invisible>True</invisible></screen><internaldriversettings>" + test::heartbeatDriver()
                + "</internaldriversettings><driversettings><driver name=\"" + plugin.name + "\"><audiodevice>"
                + QByteArray::fromStdString(state.device) + "</audiodevice></driver></driversettings></user_profile>"
                "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth><ywidth>100</ywidth>"
                "</object></objectlist><menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
                "<ref>o1</ref></entry></menu></menulist><firstcommandlist>" + list
                + "</firstcommandlist></configuration>\n";
            const QString file = run.write(QStringLiteral("run.qcfg"), config);

            Korvel korvel(run);
            korvel.setProgram(prog.program());
            korvel.start({QStringLiteral("-c") + file});
            EXPECT_TRUE(korvel.waitForStatus(QStringLiteral("@last"), 25000)) << "the program stood still";
            korvel.waitForStatus(QStringLiteral("never"), 600); // the last sound reaches its device
            const qint64 observed = QTime::currentTime().msecsSinceStartOfDay();
            const QString status = korvel.status();
            // Up to the blocking sound, which holds the command engine by design.
            const QList<qint64> go = test::statusTimes(status, QStringLiteral("@go"));
            ASSERT_FALSE(go.isEmpty());
            QList<qint64> beats = timesBetween(status, QStringLiteral("@beat"), go.first(), go.first() + 2400);
            // A program that stopped beating for good stood still until now.
            if (!beats.isEmpty() && observed > beats.last() + kMaxStallMs)
                beats.append(std::min(observed, go.first() + 2400));
            qint64 stall = -1;
            for (qsizetype i = 1; i < beats.size(); ++i)
                stall = std::max(stall, beats[i] - beats[i - 1]);
            std::printf("[ figures ] %s, %s: largest stall %lld ms\n", plugin.name, state.name,
                        static_cast<long long>(stall));
            EXPECT_GE(stall, 0) << qPrintable(status);
            EXPECT_LT(stall, kMaxStallMs) << qPrintable(status);
            if (state.stalls) {
                // The blocking sound fails within a few seconds of no progress
                // (or at once, when the device still holds the thread of an
                // earlier sound), with the reason in a status line.
                QList<qint64> failed = timesBetween(
                    status, QStringLiteral("DRV: ERR DEV ") + QString::fromUtf8(plugin.device), go.first() + 2400, LLONG_MAX);
                failed += timesBetween(status, QStringLiteral("DRV: EXP ["), go.first() + 2400, LLONG_MAX);
                std::sort(failed.begin(), failed.end());
                const qint64 blocking = failed.isEmpty() ? -1 : failed.first() - (go.first() + 2400);
                std::printf("[ figures ] %s, %s: the blocking sound failed after %lld ms\n", plugin.name, state.name,
                            static_cast<long long>(blocking));
                EXPECT_GE(blocking, 0) << qPrintable(status);
                EXPECT_LT(blocking, 5000) << qPrintable(status);
                EXPECT_TRUE(status.contains(QString::fromUtf8(plugin.name) + QStringLiteral(": no progress on "))
                            || status.contains(QString::fromUtf8(plugin.name) + QStringLiteral(": device ")))
                    << qPrintable(status);
            }

            const Korvel::Ending ending = korvel.endBySignal(10000);
            std::printf("[ figures ] %s, %s: SIGTERM ended the program after %lld ms\n", plugin.name, state.name,
                        static_cast<long long>(ending.ms));
            EXPECT_TRUE(ending.ended) << "SIGTERM did not end the program within 10 s";
            EXPECT_LT(ending.ms, 10000);
        }
    }
}
