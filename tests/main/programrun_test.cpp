// Whole runs of the real program on configurations that end themselves.
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QJsonObject>

using namespace korvel;
using test::Korvel;

namespace {

// A configuration that launches, with `lists` at its root. Unknown actions
// serve as markers: each leaves its name in the status log.
QByteArray configuration(const QByteArray &lists)
{
    // `quit` sits in the command list for others to refer to; a test ends its run by referencing
    // it from the first command list.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>"
           "<user_profile><screen><invisible>True</invisible></screen><internaldriversettings/><driversettings/></user_profile>"
           "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>10</xwidth><ywidth>10</ywidth>"
           "</object></objectlist><menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
           "<ref>o1</ref></entry></menu></menulist>"
           "<commandlist><command id=\"quit\" type=\"internal\"><action>shutdown</action></command></commandlist>"
           + lists + "</configuration>\n";
}

QByteArray marker(const char *name)
{
    return QByteArray("<command type=\"internal\"><action>") + name + "</action></command>";
}

// The closing quote is part of the searched text, so a name does not match a longer one that
// begins with it.
QString markerLine(const char *name) { return QStringLiteral(" INT: UNKN ACT \"%1\"").arg(QLatin1String(name)); }

} // namespace

TEST(ProgramRun, FailingEarlyStartListEndsTheProgramWithItsDialog)
{
    test::ScratchDir dir;
    // The first command list still holds `quit`: a program that went on past the failed early list
    // would end with 0 and miss the expected 1, rather than hang.
    const QString file = dir.write(
        QStringLiteral("early.qcfg"),
        configuration("<earlystartlist>" + marker("earlyfails") + "</earlystartlist>"
                      "<firstcommandlist><command type=\"reference\"><ref>quit</ref></command></firstcommandlist>"));
    Korvel korvel(dir);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 1);
    const QList<QJsonObject> dialogs = korvel.dialogs();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].value("icon").toString(), "error");
    EXPECT_EQ(dialogs[0].value("content").toString(),
              "a command of the early start list failed (the status log names it)");
    EXPECT_TRUE(korvel.status().contains(markerLine("earlyfails"))) << qPrintable(korvel.status());
}

TEST(ProgramRun, ConfigurationEndsItselfThroughItsStopList)
{
    test::ScratchDir dir;
    // The dummy lets the early list succeed, so the start goes on. Markers are harmless in the
    // start and stop lists: the run still ends with 0 and without a dialog, whereas one in the
    // early list ends the program.
    const QString file = dir.write(
        QStringLiteral("self.qcfg"),
        configuration("<earlystartlist><command type=\"dummy\"/></earlystartlist>"
                      "<startlist>" + marker("startlistran") + "</startlist>"
                      "<firstcommandlist><command type=\"reference\"><ref>quit</ref></command></firstcommandlist>"
                      "<stoplist>" + marker("stoplistran") + "</stoplist>"));
    Korvel korvel(dir);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_TRUE(korvel.dialogs().isEmpty());
    const QString status = korvel.status();
    // indexOf gives -1 for a missing line. With `start` at 0 or more, a missing stop line fails
    // the second comparison as well, and so does one logged too early.
    const qsizetype start = status.indexOf(markerLine("startlistran"));
    const qsizetype stop = status.indexOf(markerLine("stoplistran"));
    EXPECT_GE(start, 0) << qPrintable(status);
    EXPECT_GT(stop, start) << qPrintable(status);
}
