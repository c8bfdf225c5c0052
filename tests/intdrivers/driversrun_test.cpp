// Whole runs of the real program with its built-in drivers.
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

using namespace korvel;
using test::Korvel;

namespace {

// Builds a small but complete configuration: an invisible window, one object and a start menu that
// shows it. The caller adds the driver entries and any command lists. The `quit` command is there
// for lists to refer to; nothing runs it by itself.
QByteArray configuration(const QByteArray &drivers, const QByteArray &lists)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>"
           "<user_profile><screen><invisible>True</invisible></screen><internaldriversettings>"
           + drivers
           + "</internaldriversettings><driversettings/></user_profile>"
             "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>10</xwidth><ywidth>10</ywidth>"
             "</object></objectlist><menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
             "<ref>o1</ref></entry></menu></menulist>"
             "<commandlist><command id=\"quit\" type=\"internal\"><action>shutdown</action></command></commandlist>"
           + lists + "</configuration>\n";
}

} // namespace

// The first list starts a timer that writes a status line and a program
// whose exit command writes one and ends the run.
TEST(DriversRun, TimerAndProgramWithAnExitCommand)
{
    test::ScratchDir dir;
    // The order of the two status lines rests on the times: the timer is due after 50 ms, the
    // program ends after 400 ms. The program's exit command is a list that first writes its line
    // and then refers to `quit`, so the run cannot end before both lines had their chance. The
    // driver is loaded as RunProg and addressed as runprog, which must find the same one.
    const QString file = dir.write(
        QStringLiteral("drivers.qcfg"),
        configuration(
            "<driver name=\"timer\"/><driver name=\"RunProg\"/><driver name=\"asr\"/>",
            "<firstcommandlist>"
            "<command type=\"intdriver\"><driver>timer</driver><data><action>start</action><id>tick</id>"
            "<time>50</time><command type=\"internal\"><action>writetostatus</action>"
            "<data>TIMER %timerid% FIRED</data></command></data></command>"
            "<command type=\"intdriver\"><driver>runprog</driver><data><action>executeprog</action>"
            "<progid>helper</progid><commandline>sleep 0.4</commandline>"
            "<command type=\"list\"><command type=\"internal\"><action>writetostatus</action>"
            "<data>PROGRAM %progid% ENDED</data></command>"
            "<command type=\"reference\"><ref>quit</ref></command></command></data></command>"
            "</firstcommandlist>"));
    Korvel korvel(dir);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_TRUE(korvel.dialogs().isEmpty());
    const QString status = korvel.status();
    // indexOf gives -1 for a line that is missing. With the timer's position at 0 or more, a later
    // position for the program's line also proves that this line exists.
    const qsizetype timer = status.indexOf(QStringLiteral("TIMER tick FIRED"));
    const qsizetype ended = status.indexOf(QStringLiteral("PROGRAM helper ENDED"));
    EXPECT_GE(timer, 0) << qPrintable(status);
    EXPECT_GT(ended, timer) << qPrintable(status);
    // A repeating 50 ms timer would have fired several times during the 400 ms that the program
    // runs.
    EXPECT_EQ(status.count(QStringLiteral("TIMER tick FIRED")), 1) << "a one-shot timer";
}

// No Skype client exists here: a configuration that loads the driver ends
// after the launch dialog with the client's failure.
TEST(DriversRun, SkypeDriverEndsTheLaunchWithoutAClient)
{
    test::ScratchDir dir;
    // No command list is given, so nothing in the configuration asks for a shutdown: the run has
    // to end through the failed launch alone.
    const QString file = dir.write(QStringLiteral("skype.qcfg"),
                                   configuration("<driver name=\"skype\"/>", QByteArray()));
    Korvel korvel(dir);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 1);
    const auto dialogs = korvel.dialogs();
    ASSERT_FALSE(dialogs.isEmpty());
    // Searches the whole dialog as JSON text, so the check does not depend on which field carries
    // the message.
    EXPECT_TRUE(QJsonDocument(dialogs.first()).toJson().contains("Could not start Skype"))
        << QJsonDocument(dialogs.first()).toJson().constData();
}
