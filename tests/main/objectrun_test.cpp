// Whole runs of the real program whose first command list changes, makes and
// removes objects and entries of the menu shown, the current entry among
// them, and then ends the program.
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace korvel;
using test::Korvel;

namespace {

// Builds a configuration with two objects and their entries, runs the program on it and compares
// the actions that failed, as read from the status log, with a fixed list. One helper writes an
// action as command XML, the next sets the commands before a closing shutdown, and the last pulls
// the failed names out of the log. The commands share a single run, so each one meets the state
// that those before it left.
QByteArray act(const QByteArray &name, const QByteArray &children = {}, const QByteArray &attributes = {})
{
    // The attributes are joined on with no separator, so a caller must pass them with a leading
    // space, as in " fromid=...".
    return "<command type=\"internal\"" + attributes + "><action>" + name + "</action>" + children
           + "</command>";
}

QByteArray configuration(const QByteArray &firstCommands)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>"
           "<user_profile><screen><invisible>True</invisible></screen><internaldriversettings/><driversettings/></user_profile>"
           "<objectlist>"
           "<object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>10</xwidth><ywidth>10</ywidth>"
           "<text><content>one</content></text></object>"
           "<object id=\"o2\"><xpos>20</xpos><ypos>0</ypos><xwidth>10</xwidth><ywidth>10</ywidth></object>"
           "</objectlist><menulist><start>m1</start><menu id=\"m1\">"
           "<entry type=\"object\" id=\"e1\"><ref>o1</ref></entry>"
           "<entry type=\"object\" id=\"e2\"><ref>o2</ref></entry></menu></menulist>"
           "<firstcommandlist>" + firstCommands + act("shutdown") + "</firstcommandlist>"
           "</configuration>\n";
}

QStringList actionErrors(const QString &status)
{
    // The names come back in log order with repeats kept, so the comparison also checks when an
    // action failed and how often.
    static const QRegularExpression line(QStringLiteral(" INT: ERR ACT \"(\\w+)\""));
    QStringList names;
    for (auto it = line.globalMatch(status); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

} // namespace

TEST(ObjectRun, ObjectsAndEntriesChangeAndGoWhileTheMenuIsShown)
{
    // The order matters. The second createobject fails because d1 exists, calculateobject divides
    // by 0, and nosuch names no object. Deleting entry 0 removes the current entry, so
    // setentryvisible on 0 finds none. The deletedynamic actions take n1 and d1 away, so the last
    // deleteentry and deleteobject fail while their earlier calls succeed.
    const QByteArray commands =
        act("createobject", "<id>d1</id><fromid>o1</fromid>")
        + act("createobject", "<id>d1</id><data/>")
        + act("createentry", "<menu>m1</menu><type>object</type><newid>n1</newid><data><ref>d1</ref></data>")
        + act("changeobjectentry", "<menu>m1</menu><id>e2</id><data><xpos>50</xpos></data>")
        + act("setobjecttext", "<id>0</id><data>hello</data>")
        + act("changeobject", "<id>0</id><data><text><content>merged</content></text></data>")
        + act("calculateobject", "<id>o2</id><data><xpos op=\"+\">5</xpos><ywidth op=\"/\">0</ywidth></data>")
        + act("getobjectposition", "<id>nosuch</id>", " fromid=\"3\"")
        + act("deleteobject", "<id>0</id>")
        + act("deleteentry", "<menu>m1</menu><id>0</id>")
        + act("setentryvisible", "<menu>0</menu><id>0</id>")
        + act("changeobjectentry", "<menu>m1</menu><id>e2</id><data><ypos>50</ypos></data>")
        + act("deletedynamicentries", "<menu>m1</menu>")
        + act("deleteentry", "<menu>m1</menu><id>n1</id>")
        + act("deletedynamicobjects")
        + act("deleteobject", "<id>d1</id>");
    test::ScratchDir dir;
    const QString file = dir.write(QStringLiteral("objects.qcfg"), configuration(commands));
    Korvel korvel(dir);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_TRUE(korvel.dialogs().isEmpty());
    const QString status = korvel.status();
    // Only the actions meant to fail failed; the entry changed after the
    // current entry went has nothing to frame, which is no failure.
    EXPECT_EQ(actionErrors(status).join(QLatin1Char(' ')),
              "createobject calculateobject getobjectposition setentryvisible deleteentry deleteobject")
        << qPrintable(status);
}
