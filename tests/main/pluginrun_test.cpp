// Whole runs of the real program with the probe plug-in in its program
// folder: the launch errors of the plug-in host, and a fire reported by a
// plug-in.
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

using namespace korvel;
using test::Korvel;
using test::ProgramFolder;
using test::command;
using test::mark;

namespace {

QByteArray configuration(const QByteArray &profile, const QByteArray &lists, const QByteArray &objectLists = {},
                         const QByteArray &internalDrivers = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<invisible>True</invisible><cmdlog>True</cmdlog></screen><internaldriversettings>" + internalDrivers
           + "</internaldriversettings>" + profile
           + "</user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth>"
             "<ywidth>100</ywidth>" + objectLists + "</object></objectlist><menulist><start>m1</start>"
             "<menu id=\"m1\"><entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
           + lists + "</configuration>\n";
}

// A configuration with these driver settings that ends as soon as it runs.
QString endingConfiguration(const test::ScratchDir &dir, const QByteArray &driverSettings)
{
    return dir.write(QStringLiteral("run.qcfg"),
                     configuration(driverSettings, "<firstcommandlist>" + command("shutdown") + "</firstcommandlist>"));
}

QString errorDialog(Korvel &korvel)
{
    const QList<QJsonObject> dialogs = korvel.dialogs();
    return dialogs.size() == 1 ? dialogs[0].value("content").toString() : QStringLiteral("%1 dialogs").arg(dialogs.size());
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of the program folder written and removed by the bytes of its name,
// which need not be UTF-8. A file of that name goes first: it may be a link
// to the build's own file, which must stay whole.
class FolderFile
{
public:
    FolderFile(const ProgramFolder &folder, const QByteArray &name, const QByteArray &bytes)
        : m_path(QFile::encodeName(folder.path()) + '/' + name)
    {
        ::unlink(m_path.constData());
        std::ofstream(m_path.toStdString(), std::ios::binary).write(bytes.constData(), bytes.size());
    }
    ~FolderFile() { ::unlink(m_path.constData()); }
    FolderFile(const FolderFile &) = delete;
    FolderFile &operator=(const FolderFile &) = delete;

private:
    QByteArray m_path;
};

bool sanitizerSpoke(Korvel &korvel)
{
    const QString errors = korvel.standardError();
    return errors.contains(QStringLiteral("AddressSanitizer")) || errors.contains(QStringLiteral("runtime error"));
}

} // namespace

TEST(PluginRun, LaunchErrorsOfThePluginHost)
{
    struct Case
    {
        const char *name;
        QByteArray settings;
        bool damagedFile;
        QString dialog;  // empty: the program runs and ends by itself
    };
    const Case cases[] = {
        {"no settings", "", false,
         "An error occured during the loading of the drivers (Incorrect or missing driver configuration)."},
        {"missing name", "<driversettings><driver><active>T</active></driver></driversettings>", false,
         "An error occured during the loading of the drivers (Incorrect or missing driver name \"\")."},
        {"same ID twice", "<driversettings><driver name=\"probe\"/><driver name=\"probe\"/></driversettings>", false,
         "An error occured during the loading of the drivers (Driver \"probe\" and \"probe\" have the same ID)."},
        {"inactive misspelled name",
         "<driversettings><driver name=\"prob\"><active>False</active></driver><driver name=\"probe\"/>"
         "</driversettings>",
         false, ""},
        {"damaged file", "<driversettings/>", true,
         "An error occured during the initalization of the driver-manager (Error while loading the driver \"broken\": "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const ProgramFolder folder(dir);
        folder.addProbe(QStringLiteral("probe"));
        if (c.damagedFile)
            folder.addFile(QStringLiteral("broken.zrd"), "not a library");
        const QString file = endingConfiguration(dir, c.settings);
        Korvel korvel(dir);
        korvel.setProgram(folder.program());
        ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
        if (c.dialog.isEmpty()) {
            EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
            EXPECT_TRUE(korvel.dialogs().isEmpty());
        } else {
            EXPECT_EQ(korvel.exitCode(), 1);
            EXPECT_TRUE(errorDialog(korvel).startsWith(c.dialog)) << qPrintable(errorDialog(korvel));
        }
    }
}

// A copy or an update cut short leaves a plug-in, or the helper library that
// plug-ins load from beside themselves, shorter than its headers say: the
// loader would map what is not there. The launch stops with the dialog,
// which names the file, also when the configuration does not use that
// plug-in. A name that is no UTF-8 reads in the ANSI code page.
TEST(PluginRun, IncompleteLibraryIsNamedInsteadOfLoaded)
{
    struct Case
    {
        QString source;
        QByteArray file;
        qsizetype size;
        QString driver;
        QString shown;
    };
    const QString clavo = test::binDir() + QStringLiteral("/Clavo.zrd");
    const QString helper = test::binDir() + QStringLiteral("/libAuxilo.so");
    const Case cases[] = {
        {clavo, "Clavo.zrd", 100, "Clavo", "Clavo.zrd"},
        {clavo, "Clavo.zrd", 2000, "Clavo", "Clavo.zrd"},
        {clavo, "Clavo.zrd", 20000, "Clavo", "Clavo.zrd"},
        {clavo, "Clavo.zrd", 40000, "Clavo", "Clavo.zrd"},
        {helper, "libAuxilo.so", 1000, "Clavo", "libAuxilo.so"},
        {helper, "libAuxilo.so", 3000, "Clavo", "libAuxilo.so"},
        {helper, "libAuxilo.so", 8000, "Clavo", "libAuxilo.so"},
        {QStringLiteral(KORVEL_PROBE_GCC), "caf\xe9.zrd", 20000, QStringLiteral("caf\u00e9"),
         QStringLiteral("caf\u00e9.zrd")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.shown + QLatin1Char(' ') + QString::number(c.size)));
        test::ScratchDir dir;
        const ProgramFolder folder(dir);
        folder.addProbe(QStringLiteral("probe"));
        folder.addPlugin(QStringLiteral("Clavo"));
        const QByteArray bytes = fileBytes(c.source);
        ASSERT_GT(bytes.size(), c.size);
        const FolderFile cut(folder, c.file, bytes.left(c.size));
        const QString file = endingConfiguration(dir, "<driversettings><driver name=\"probe\"/></driversettings>");
        Korvel korvel(dir);
        korvel.setProgram(folder.program());
        ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
        EXPECT_EQ(korvel.exitCode(), 1);
        const QString expected = QStringLiteral("An error occured during the initalization of the driver-manager "
                                                "(Error while loading the driver \"%1\": the file \"%2\" is "
                                                "incomplete (%3 bytes of the ")
                                     .arg(c.driver, c.shown)
                                     .arg(c.size);
        EXPECT_TRUE(errorDialog(korvel).startsWith(expected)) << qPrintable(errorDialog(korvel));
        EXPECT_FALSE(sanitizerSpoke(korvel));
    }
}

// A pipe named like a plug-in would hold the start in its open for ever, and
// the loader says of a plug-in built for another machine only that it
// cannot open it: both are named in the dialog, and the start ends.
TEST(PluginRun, PipeOrPluginOfAnotherMachineIsNamedInsteadOfLoaded)
{
    QByteArray arm = fileBytes(test::binDir() + QStringLiteral("/Clavo.zrd"));
    ASSERT_GT(arm.size(), 20);
    arm[18] = char(183); // e_machine: AArch64
    arm[19] = 0;
    const struct
    {
        const char *name;
        bool pipe;
        QString reason;
    } cases[] = {
        {"pipe", true, QStringLiteral("the file \"Odd.zrd\" is not a regular file")},
        {"other machine", false,
         QStringLiteral("the file \"Odd.zrd\" is built for another machine type (ARM64, 64-bit), not for this "
                        "one (x86-64, 64-bit)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const ProgramFolder folder(dir);
        folder.addPlugin(QStringLiteral("Clavo"));
        const QByteArray odd = QFile::encodeName(folder.path()) + "/Odd.zrd";
        std::unique_ptr<FolderFile> file;
        if (c.pipe)
            ASSERT_EQ(::mkfifo(odd.constData(), 0600), 0);
        else
            file = std::make_unique<FolderFile>(folder, "Odd.zrd", arm);
        const QString config = endingConfiguration(dir, "<driversettings><driver name=\"Clavo\"/></driversettings>");
        Korvel korvel(dir);
        korvel.setProgram(folder.program());
        ASSERT_TRUE(korvel.run({QStringLiteral("-c") + config}, 20000)) << "the start hung";
        EXPECT_EQ(korvel.exitCode(), 1);
        EXPECT_TRUE(errorDialog(korvel).contains(QStringLiteral("Error while loading the driver \"Odd\": ") + c.reason))
            << qPrintable(errorDialog(korvel));
        ::unlink(odd.constData());
    }
}

// A plug-in whose file name is no UTF-8 (copied from a system of another
// code page) loads by the bytes of its name; the configuration names it by
// the letters those bytes read as.
TEST(PluginRun, PluginWithLatin1FileNameLoads)
{
    test::ScratchDir dir;
    const ProgramFolder folder(dir);
    const FolderFile latin(folder, "caf\xe9.zrd", fileBytes(QStringLiteral(KORVEL_PROBE_GCC)));
    const QString probeLog = dir.file(QStringLiteral("probe.log"));
    const QString file = endingConfiguration(dir, "<driversettings><driver name=\"caf\xc3\xa9\"/></driversettings>");
    Korvel korvel(dir);
    korvel.setProgram(folder.program());
    korvel.setEnvironment(QStringLiteral("ZRPROBE_LOG"), probeLog);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_TRUE(korvel.dialogs().isEmpty()) << qPrintable(errorDialog(korvel));
    EXPECT_TRUE(fileBytes(probeLog).contains("\nopen size=")) << fileBytes(probeLog).constData();
}

// A plug-in that breaks its contract: a thread of its own goes on calling
// back after close and unload. Each launch of a chain of restarts opens
// another copy of it, whose thread calls while the host tears that launch's
// list down (the plug-ins found before it go first) and after it is gone:
// the calls are answered 0 and reach nothing freed.
TEST(PluginRun, CallbacksAfterCloseAcrossRestartsReachNothingFreed)
{
    test::ScratchDir dir;
    const ProgramFolder folder(dir);
    for (const char *name : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"})
        folder.addProbe(QString::fromLatin1(name));
    constexpr int kLaunches = 4;
    QString next;
    for (int i = kLaunches - 1; i >= 0; --i) {
        const QByteArray caller = "z" + QByteArray::number(i);
        folder.addProbe(QString::fromLatin1(caller));
        // A restart follows a queued command: the timer queues the load.
        const QByteArray then =
            next.isEmpty()
                ? command("shutdown")
                : test::timerCommand(
                      "next", 10, command("loadconfig", "<path type=\"absolute\">" + next.toUtf8() + "</path>"));
        next = dir.write(QStringLiteral("run%1.qcfg").arg(i),
                         configuration("<driversettings><driver name=\"" + caller + "\"/></driversettings>",
                                       mark("startlist", "launch" + QByteArray::number(i), then), {},
                                       test::heartbeatDriver()));
    }
    Korvel korvel(dir);
    korvel.setProgram(folder.program());
    korvel.setEnvironment(QStringLiteral("ZRPROBE_SCRIPT"), QStringLiteral("open linger 60000"));
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + next}, 30000)) << qPrintable(korvel.status());
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_FALSE(sanitizerSpoke(korvel));
    EXPECT_TRUE(korvel.dialogs().isEmpty()) << qPrintable(errorDialog(korvel));
    const QString status = korvel.status();
    for (int i = 0; i < kLaunches; ++i)
        EXPECT_TRUE(status.contains(QStringLiteral("\"@launch%1\"").arg(i))) << qPrintable(status);
}

// A plug-in in the folder whose information query answers the largest size
// there is stops every launch, also of a configuration that does not name
// it, with its dialog; the host never makes a record of that size.
TEST(PluginRun, OversizedInformationIsRefusedWithoutAllocatingIt)
{
    test::ScratchDir dir;
    const ProgramFolder folder(dir);
    folder.addProbe(QStringLiteral("probe"));
    folder.addProbe(QStringLiteral("huge"));
    const QString file = endingConfiguration(dir, "<driversettings><driver name=\"probe\"/></driversettings>");
    Korvel korvel(dir);
    korvel.setProgram(folder.program());
    korvel.setEnvironment(QStringLiteral("ZRPROBE_HUGE_INFO_SIZE"), QStringLiteral("0x7FFFFFFF"));
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 1);
    EXPECT_EQ(errorDialog(korvel).toStdString(), "An error occured during the initalization of the driver-manager "
                                                 "(Unable to read driver information (huge)).");
    // The peak memory of the run (the only child of this test) stays far
    // below the 2 GB that such a record would take.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024L) << "peak kB";
}

// The probe reports a press and a release of fire when it is given a
// command; the focused entry's lists run in order, and while they run input
// is locked: the press it reports from inside the fire list is ignored.
TEST(PluginRun, FireReportedByAPluginRunsTheFocusedEntrysLists)
{
    test::ScratchDir dir;
    const ProgramFolder folder(dir);
    folder.addProbe(QStringLiteral("probe"));
    const QString probeLog = dir.file(QStringLiteral("probe.log"));
    const QByteArray toProbe = "<command type=\"driver\"><device>9</device><data><text>go</text></data></command>";
    const QByteArray objectLists = mark("ondownenter", "down") + mark("fire", "fire", toProbe)
                                   + mark("onupexit", "up", command("shutdown"));
    const QString file = dir.write(
        QStringLiteral("run.qcfg"),
        configuration("<input><events><fire>True</fire></events></input>"
                      "<driversettings><driver name=\"probe\"/></driversettings>",
                      "<firstcommandlist>"
                      "<command type=\"driver\" blocking=\"false\"><device>9</device><data><text>go</text></data>"
                      "</command></firstcommandlist>",
                      objectLists));
    Korvel korvel(dir);
    korvel.setProgram(folder.program());
    korvel.setEnvironment(QStringLiteral("ZRPROBE_SCRIPT"),
                          QStringLiteral("command handle; command input 1 1; command input 1 0; command done 0"));
    korvel.setEnvironment(QStringLiteral("ZRPROBE_LOG"), probeLog);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_TRUE(korvel.dialogs().isEmpty());

    static const QRegularExpression marker(QStringLiteral(" INT: UNKN ACT \"@(.*)\"$"));
    QStringList markers;
    for (const QString &line : korvel.status().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const QRegularExpressionMatch m = marker.match(line); m.hasMatch())
            markers << m.captured(1);
    EXPECT_EQ(markers, QStringList({"down", "fire", "up"})) << qPrintable(korvel.status());

    // The probe's own record: the command from the fire list, with its
    // press, came between "disableinput" and "enableinput".
    QFile log(probeLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList events;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.contains("message=\"disableinput\""))
            events << QStringLiteral("disable");
        else if (line.contains("message=\"enableinput\""))
            events << QStringLiteral("enable");
        else if (line.startsWith("proc command"))
            events << QStringLiteral("command");
    }
    EXPECT_EQ(events.mid(0, 2), QStringList({"command", "disable"})) << qPrintable(events.join(' '));
    const qsizetype second = events.indexOf(QStringLiteral("command"), 1);
    ASSERT_GT(second, 0) << qPrintable(events.join(' '));
    QString stateAtSecond;
    for (qsizetype i = second - 1; i >= 0 && stateAtSecond.isEmpty(); --i)
        if (events[i] != QLatin1String("command"))
            stateAtSecond = events[i];
    EXPECT_EQ(stateAtSecond, "disable") << qPrintable(events.join(' '));
    EXPECT_EQ(events.count(QStringLiteral("command")), 2) << qPrintable(events.join(' '));

    // The completion reached the command log.
    QFile cmdLog(dir.file(QStringLiteral("prog/cmd.log")));
    ASSERT_TRUE(cmdLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cmdLog.readAll().contains("<commandresult id=\""));
}

TEST(PluginRun, FailedCompletionWritesItsErrorTextToTheCommandLog)
{
    test::ScratchDir dir;
    const ProgramFolder folder(dir);
    folder.addProbe(QStringLiteral("probe"));
    const QString file = dir.write(
        QStringLiteral("run.qcfg"),
        configuration("<driversettings><driver name=\"probe\"/></driversettings>",
                      "<firstcommandlist><command type=\"driver\"><device>9</device><data><text>go</text></data>"
                      "</command>" + command("shutdown") + "</firstcommandlist>"));
    Korvel korvel(dir);
    korvel.setProgram(folder.program());
    // The completion comes from a thread of the plug-in, with code 101.
    korvel.setEnvironment(QStringLiteral("ZRPROBE_SCRIPT"), QStringLiteral("command handle; command async 10 done 0xF0010065"));
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    QFile cmdLog(dir.file(QStringLiteral("prog/cmd.log")));
    ASSERT_TRUE(cmdLog.open(QIODevice::ReadOnly));
    const QByteArray text = cmdLog.readAll();
    EXPECT_TRUE(text.contains("<result>False</result><code>-268369819</code><text>")) << text.constData();
    EXPECT_TRUE(text.contains("Probe refused the command</text>")) << text.constData();
    EXPECT_TRUE(korvel.status().contains("DRV: ERR DEV 9")) << qPrintable(korvel.status());
}
