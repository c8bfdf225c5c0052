// The flow, variable and configuration actions in the real program: a
// configuration whose lists drive the actions and end the program, read
// back through the status log. A probe is a command with a condition whose
// action does not exist: its "unknown action" status line shows that the
// condition held when it ran.
#include "main/korvelprocess.h"

using namespace korvel;

namespace {

// The result is a whole document: `name` becomes an attribute of the root, and `lists` lands as
// further children behind the menu list. Both are pasted in without escaping, so they must already
// be well-formed XML. The empty menu m2 is there for the menu data actions to name.
QByteArray configuration(const QByteArray &name, const QByteArray &lists)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration name=\"" + name + "\">"
           "<user_profile><screen><invisible>True</invisible></screen><driversettings/></user_profile>"
           "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>10</xwidth>"
           "<ywidth>10</ywidth></object></objectlist>"
           "<menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\"><ref>o1</ref>"
           "</entry></menu><menu id=\"m2\"/></menulist>"
           + lists + "</configuration>\n";
}

// `children` goes in verbatim behind the action name, so a caller can nest whole elements there,
// such as the inline configuration given to `loadconfig`.
QByteArray action(const QByteArray &name, const QByteArray &children = {})
{
    return "<command type=\"internal\"><action>" + name + "</action>" + children + "</command>";
}

// Runs unconditionally, or when the variable `name` equals `value`.
QByteArray probe(const QByteArray &marker, const QByteArray &name = {}, const QByteArray &value = {})
{
    // An empty `name` leaves both attributes out, which makes the command unconditional. An empty
    // `value` with a name still writes an empty itvalue, and the probe of the variable b needs
    // exactly that form.
    const QByteArray condition =
        name.isEmpty() ? QByteArray() : " itname=\"" + name + "\" itvalue=\"" + value + "\"";
    return "<command type=\"internal\"" + condition + "><action>probe_" + marker + "</action></command>";
}

// The text must match what `probe` sends: the marker "launched" becomes the action probe_launched,
// and the quote that closes the line keeps a marker from matching a longer one that starts the
// same way.
QString probeLine(const char *marker)
{
    return QStringLiteral(" INT: UNKN ACT \"probe_%1\"").arg(QLatin1String(marker));
}

} // namespace

// The first command list passes one value along: a becomes alpha, m2's colour takes it through
// %a%, and `getmenudata` brings it back as the variable colour for the probe. For b, x is stored
// first, so the probe for an empty b holds only if the second `setvar` overwrote it.
TEST(ActionsRun, VariablesStoredCommandsAndARefusedConfiguration)
{
    test::ScratchDir dir;
    const QString file = dir.write(
        QStringLiteral("flow.qcfg"),
        configuration(
            "A",
            "<commandlist><command id=\"c1\" type=\"reference\"><ref>c2</ref></command>"
            "<command id=\"c2\" type=\"internal\"><action>probe_stored_ran</action></command></commandlist>"
            "<startlist>" + probe("launched") + "</startlist>"
            "<firstcommandlist>"
            + action("setvar", "<id>a</id><data>alpha</data>")
            + action("setmenudata", "<menu>m2</menu><id>colour</id><data>%a%</data>")
            + action("getmenudata", "<menu>m2</menu><id>colour</id>")
            + probe("menudata", "colour", "alpha")
            + action("setvar", "<id>b</id><data>x</data>")
            + action("setvar", "<id>b</id><data>%undefined%</data>")
            + probe("unreplaced_is_empty", "b", "")
            + action("enablecommand", "<id>c2</id><data>False</data>")
            + "<command type=\"reference\"><ref>c1</ref></command>"
            + probe("disabled_checked")
            + action("enablecommand", "<id>c2</id><data>True</data>")
            + "<command type=\"reference\"><ref>c1</ref></command>"
            + action("loadconfig", "<data><configuration><objectlist/></configuration></data>")
            + action("loadconfig", "<path type=\"relative\">missing.qcfg</path>")
            + probe("still_running")
            + action("shutdown")
            + "</firstcommandlist>"));
    test::Korvel korvel(dir);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    const QString status = korvel.status();
    for (const char *marker : {"launched", "menudata", "unreplaced_is_empty", "disabled_checked", "still_running"})
        EXPECT_TRUE(status.contains(probeLine(marker))) << marker << "\n" << qPrintable(status);
    // c1 leads to c2 and is referenced twice, once while c2 is disabled and once after it is
    // enabled again. Two lines would mean that the switch had no effect, none that enabling did
    // not bring the command back.
    EXPECT_EQ(status.count(probeLine("stored_ran")), 1) << "the disabled stored command did not run";
    // One error comes from the inline configuration that holds just an empty object list, the
    // other from a path to a file that was not written.
    EXPECT_EQ(status.count(QStringLiteral(" INT: ERR ACT \"loadconfig\"")), 2);
    EXPECT_EQ(status.count(probeLine("launched")), 1) << "the refused configurations caused no restart";
    EXPECT_TRUE(korvel.dialogs().isEmpty());
}

TEST(ActionsRun, LoadConfigRestartsIntoTheNewConfiguration)
{
    test::ScratchDir dir;
    // The second file is written first because its path goes into the `loadconfig` command of the
    // first.
    const QString second = dir.write(
        QStringLiteral("second.qcfg"),
        configuration("B", "<fromto><which>B</which></fromto>"
                           "<startlist dontstop=\"True\">" + probe("second_started", "which", "B")
                           + action("shutdown")
                           + "</startlist>"));
    const QString first = dir.write(
        QStringLiteral("first.qcfg"),
        configuration("A", "<stoplist>" + probe("first_stopped") + "</stoplist>"
                           "<firstcommandlist>"
                           + action("loadconfig", "<path type=\"absolute\">" + second.toUtf8() + "</path>")
                           + probe("after_loadconfig")
                           // An answer for a device: the restart follows the
                           // next queued command.
                           + "<command type=\"internal\" fromid=\"5\"><action>getstring</action>"
                             "<id>msg_ok</id><data>ok</data></command>"
                           + "</firstcommandlist>"));
    test::Korvel korvel(dir);
    // The first configuration has no `shutdown` of its own; the one that ends the program stands
    // in the second configuration's start list.
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + first})) << qPrintable(korvel.status());
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    const QString status = korvel.status();
    // A line that is absent gives -1. Once `after` is known to be at least 0, each "greater than"
    // below proves both that the later line is there and that it comes later.
    const qsizetype after = status.indexOf(probeLine("after_loadconfig"));
    const qsizetype stopped = status.indexOf(probeLine("first_stopped"));
    const qsizetype started = status.indexOf(probeLine("second_started"));
    EXPECT_GE(after, 0) << qPrintable(status);
    EXPECT_GT(stopped, after) << "the list runs on to its end before the restart";
    EXPECT_GT(started, stopped) << qPrintable(status);
    EXPECT_TRUE(korvel.dialogs().isEmpty());
}
