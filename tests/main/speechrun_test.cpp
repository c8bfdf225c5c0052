// A whole run of the real program with the speech plug-in in its program
// folder: a fire on an entry whose fire list speaks a text.
#include "audio/alsatestenv.h"
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <unistd.h>

using namespace korvel;
using test::Korvel;

namespace {

// A program folder in `dir` with the program, its string table, the probe
// and the speech plug-in.
QString programFolder(test::ScratchDir &dir)
{
    const QString prog = dir.file(QStringLiteral("prog"));
    QDir().mkpath(prog);
    // The program takes its folder from its own file: a link of it here.
    if (::link((test::binDir() + QStringLiteral("/Korvel")).toLocal8Bit().constData(),
               (prog + QStringLiteral("/Korvel")).toLocal8Bit().constData()) != 0)
        QFile::copy(test::binDir() + QStringLiteral("/Korvel"), prog + QStringLiteral("/Korvel"));
    // QFile::copy does not overwrite, so `dir` must not hold an earlier program folder; each
    // caller passes a new ScratchDir.
    QFile::copy(test::binDir() + QStringLiteral("/globalstr.scfg"), prog + QStringLiteral("/globalstr.scfg"));
    // The copies are named probe and Talvos because the configurations below refer to the plug-ins
    // by these driver names.
    QFile::copy(QStringLiteral(KORVEL_PROBE_GCC), prog + QStringLiteral("/probe.zrd"));
    QFile::copy(QStringLiteral(KORVEL_TALVOS), prog + QStringLiteral("/Talvos.zrd"));
    return prog;
}

} // namespace

TEST(SpeechRun, AFireListSpeaksIntoTheSoundDeviceAndCompletes)
{
    test::ScratchDir dir;
    const QString prog = programFolder(dir);

    // The probe reports a press and a release of fire when the first list
    // sends it a command; the fire list speaks, the release ends the run.
    const QString sound = dir.file(QStringLiteral("speech.raw"));
    // Device 6 is the speech plug-in in these runs; the probe is device 9. The command log shows
    // the same number as the sender of the result.
    const QByteArray speak = "<command type=\"driver\"><device>6</device><data><text>The kitchen light is on.</text>"
                             "</data></command>";
    const QByteArray shutdown = "<command type=\"internal\"><action>shutdown</action></command>";
    // The press runs the object's fire list and the release runs onupexit, which holds the
    // shutdown. The audio device is ALSA's file device, which writes raw samples into `sound`, so
    // the result can be read back without a sound card.
    const QByteArray config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
        "<invisible>True</invisible><cmdlog>True</cmdlog></screen><internaldriversettings/>"
        "<input><events><fire>True</fire></events></input>"
        "<driversettings><driver name=\"probe\"/><driver name=\"Talvos\"><audiodevice>file:'"
        + sound.toUtf8() + "',raw</audiodevice></driver></driversettings></user_profile>"
        "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth><ywidth>100</ywidth>"
        "<fire>" + speak + "</fire><onupexit>" + shutdown + "</onupexit></object></objectlist>"
        "<menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu>"
        "</menulist><firstcommandlist><command type=\"driver\" blocking=\"false\"><device>9</device><data>"
        "<text>go</text></data></command></firstcommandlist></configuration>\n";
    const QString file = dir.write(QStringLiteral("run.qcfg"), config);

    Korvel korvel(dir);
    // The linked program is started, not the one in the build folder, so that it finds the
    // plug-ins beside it and writes cmd.log there.
    korvel.setProgram(prog + QStringLiteral("/Korvel"));
    // "input 1 1" is the press and "input 1 0" the release. Both are reported before the probe's
    // own command is done.
    korvel.setEnvironment(QStringLiteral("ZRPROBE_SCRIPT"),
                          QStringLiteral("command handle; command input 1 1; command input 1 0; command done 0"));
    // Nothing here stops the program from outside: it ends only if the release reaches the object
    // and runs the shutdown.
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_TRUE(korvel.dialogs().isEmpty());

    // Sound: more than half a second of 16-bit samples, not silence.
    QFile raw(sound);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray samples = raw.readAll();
    // 22050 bytes are 11025 samples, which is half a second at 22050 samples a second in one
    // channel.
    EXPECT_GT(samples.size(), 22050);
    int peak = 0;
    // Each sample is two bytes, low byte first. The bytes 0x30 0xF8 make 0xF830, which is -2000 as
    // a signed 16-bit value, so its level is 2000. The widening to int comes before abs, so -32768
    // gives 32768 too. An odd byte at the end is left out.
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint8_t(samples[i]) | (uint8_t(samples[i + 1]) << 8)))));
    EXPECT_GT(peak, 2000);

    // The speech command's completion, a success, reached the command log.
    QFile cmdLog(prog + QStringLiteral("/cmd.log"));
    // The log exists because the profile sets cmdlog to True, and it is read after the program has
    // ended, when nothing more is added to it.
    ASSERT_TRUE(cmdLog.open(QIODevice::ReadOnly));
    const QByteArray log = cmdLog.readAll();
    EXPECT_TRUE(log.contains("<device>6</device>")) << log.constData();
    // The id may be any number, but the sender must be device 6 and the result True, so a failed
    // text or another device's result does not match.
    static const QRegularExpression speechDone(
        QStringLiteral("<commandresult id=\"[0-9]+\" fromid=\"6\"><result>True</result>"));
    EXPECT_TRUE(QString::fromUtf8(log).contains(speechDone)) << log.constData();
}

TEST(SpeechRun, ABlockingTextAfterABurstOfBackgroundTextsCompletes)
{
    // A sound device that is slow to open, as a sound server can be: the
    // texts pile up while the first one waits for it.
    test::AlsaTestEnv alsa;
    test::ScratchDir dir;
    const QString prog = programFolder(dir);
    QByteArray list;
    // Background commands do not hold up the list, so the texts are handed over faster than they
    // can be spoken.
    for (int i = 0; i < 20; ++i)
        list += "<command type=\"driver\" blocking=\"False\" background=\"True\"><device>6</device><data><text>Text "
                + QByteArray::number(i) + ".</text></data></command>";
    // The shutdown stands after the blocking text and is reached only when that text has
    // completed. A completion that gets lost leaves the program running until the time-out.
    list += "<command type=\"driver\" blocking=\"True\"><device>6</device><data><text>The last one.</text></data>"
            "</command><command type=\"internal\"><action>shutdown</action></command>";
    const QByteArray config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
        "<invisible>True</invisible><cmdlog>True</cmdlog></screen><internaldriversettings/>"
        "<driversettings><driver name=\"Talvos\"><audiodevice>"
        + QByteArray::fromStdString(alsa.slowDevice("speech.raw", 300)) + "</audiodevice></driver></driversettings>"
        "</user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth>"
        "<ywidth>100</ywidth></object></objectlist><menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
        "<ref>o1</ref></entry></menu></menulist><firstcommandlist>" + list + "</firstcommandlist></configuration>\n";
    const QString file = dir.write(QStringLiteral("run.qcfg"), config);

    Korvel korvel(dir);
    korvel.setProgram(prog + QStringLiteral("/Korvel"));
    // A true result within 30 s is the proof that the blocking text completed, since only the
    // shutdown behind it ends the run.
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}, 30000)) << "the blocking text never completed";
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());

    QFile cmdLog(prog + QStringLiteral("/cmd.log"));
    ASSERT_TRUE(cmdLog.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(cmdLog.readAll());
    // The pattern does not tell which text succeeded; it only shows that a text of device 6 did.
    // That the list got past the last one follows from the end of the run.
    static const QRegularExpression speechDone(
        QStringLiteral("<commandresult id=\"[0-9]+\" fromid=\"6\"><result>True</result>"));
    EXPECT_TRUE(log.contains(speechDone)) << qPrintable(log);
}

TEST(SpeechRun, AMissingOrFailingSoundDeviceFailsTheTextWithAStatusLine)
{
    test::AlsaTestEnv alsa;
    // One device cannot be opened at all, the other opens and fails while it is written to. The
    // program's own line is the same for both; only the plug-in's line tells them apart. Each
    // cause stops before the part that varies, such as the reason after "no_such_device: ".
    const struct {
        std::string device;
        const char *failure; // the program's own line
        const char *cause;   // the plug-in's line
    } cases[] = {
        {"no_such_device", "DRV: ERR DEV 6", "Talvos: cannot open no_such_device: "},
        {alsa.failingDevice("speech.raw", 2205), "DRV: ERR DEV 6", "Talvos: write failed on paced:"},
    };
    for (const auto &c : cases) {
        test::ScratchDir dir;
        const QString prog = programFolder(dir);
        const QByteArray config =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
            "<invisible>True</invisible></screen><internaldriversettings/><driversettings>"
            "<driver name=\"Talvos\"><audiodevice>" + QByteArray::fromStdString(c.device) + "</audiodevice></driver>"
            "</driversettings></user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos>"
            "<xwidth>100</xwidth><ywidth>100</ywidth></object></objectlist><menulist><start>m1</start>"
            "<menu id=\"m1\"><entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
            "<firstcommandlist><command type=\"driver\" blocking=\"True\"><device>6</device><data>"
            "<text>Nobody hears this.</text></data></command></firstcommandlist></configuration>\n";
        const QString file = dir.write(QStringLiteral("run.qcfg"), config);
        Korvel korvel(dir);
        korvel.setProgram(prog + QStringLiteral("/Korvel"));
        // start() instead of run(): this configuration has no shutdown, so the program goes on
        // after the failed text and the test has to stop it.
        korvel.start({QStringLiteral("-c") + file});
        // Only the plug-in's line is waited for. The program's line is then looked up without a
        // further wait, so it must be written no later than the plug-in's.
        EXPECT_TRUE(korvel.waitForStatus(QString::fromUtf8(c.cause), 20000)) << c.device << "\n"
                                                                             << qPrintable(korvel.status());
        EXPECT_TRUE(korvel.status().contains(QString::fromUtf8(c.failure))) << qPrintable(korvel.status());
        korvel.stop();
    }
}
