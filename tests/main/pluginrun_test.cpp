// Whole runs of the real program with the probe plug-in in its program
// folder: the launch errors of the plug-in host, and a fire reported by a
// plug-in.
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <sys/resource.h>
#include <unistd.h>

using namespace korvel;
using test::Korvel;
using test::ProgramFolder;
using test::command;
using test::mark;

namespace {

QByteArray configuration(const QByteArray &profile, const QByteArray &lists, const QByteArray &objectLists = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<invisible>True</invisible><cmdlog>True</cmdlog></screen><internaldriversettings/>" + profile
           + "</user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth>"
             "<ywidth>100</ywidth>" + objectLists + "</object></objectlist><menulist><start>m1</start>"
             "<menu id=\"m1\"><entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
           + lists + "</configuration>\n";
}

QString errorDialog(Korvel &korvel)
{
    const QList<QJsonObject> dialogs = korvel.dialogs();
    return dialogs.size() == 1 ? dialogs[0].value("content").toString() : QStringLiteral("%1 dialogs").arg(dialogs.size());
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
        const QString file = dir.write(
            QStringLiteral("run.qcfg"),
            configuration(c.settings, "<firstcommandlist>" + command("shutdown") + "</firstcommandlist>"));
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

// A plug-in in the folder whose information query answers the largest size
// there is stops every launch, also of a configuration that does not name
// it, with its dialog; the host never makes a record of that size.
TEST(PluginRun, OversizedInformationIsRefusedWithoutAllocatingIt)
{
    test::ScratchDir dir;
    const ProgramFolder folder(dir);
    folder.addProbe(QStringLiteral("probe"));
    folder.addProbe(QStringLiteral("huge"));
    const QString file = dir.write(
        QStringLiteral("run.qcfg"),
        configuration("<driversettings><driver name=\"probe\"/></driversettings>",
                      "<firstcommandlist>" + command("shutdown") + "</firstcommandlist>"));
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
