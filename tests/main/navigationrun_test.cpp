// Whole runs of the real program whose first command list presses, fires,
// touches and walks the menus, and then ends the program. What ran is read
// from the status log: every reaction list holds a marker, an action name
// that no action has ("@name"), which leaves its name there; the failures of
// real actions leave their ERR lines.
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace korvel;
using test::Korvel;

namespace {

// A list that leaves `text` in the status log; a failing one fails after it.
QByteArray mark(const QByteArray &list, const QByteArray &text)
{
    // The action is unknown and would fail, so ignoreerror lets the list count as successful once
    // the marker has been logged.
    return "<" + list + "><command type=\"internal\" ignoreerror=\"True\"><action>@" + text
           + "</action></command></" + list + ">";
}
QByteArray failingMark(const QByteArray &list, const QByteArray &text)
{
    // Without ignoreerror the unknown action's failure becomes the failure of the whole list,
    // after the marker is already in the log.
    return "<" + list + "><command type=\"internal\"><action>@" + text + "</action></command></" + list + ">";
}

QByteArray command(const QByteArray &action, const QByteArray &children = {})
{
    // The children are raw XML placed beside the action, so callers can pass a data element or
    // other parameters such as id and derivedfrom.
    return "<command type=\"internal\"><action>" + action + "</action>" + children + "</command>";
}

QByteArray at(const QByteArray &action, int x, int y)
{
    return command(action, "<data><xpos>" + QByteArray::number(x) + "</xpos><ypos>" + QByteArray::number(y)
                               + "</ypos></data>");
}

QByteArray object(const QByteArray &id, const QByteArray &lists, int x = 100, int y = 100, int size = 200)
{
    return "<object id=\"" + id + "\"><xpos>" + QByteArray::number(x) + "</xpos><ypos>" + QByteArray::number(y)
           + "</ypos><xwidth>" + QByteArray::number(size) + "</xwidth><ywidth>" + QByteArray::number(size)
           + "</ywidth>" + lists + "</object>";
}

QByteArray entry(const QByteArray &id, const QByteArray &ref, const QByteArray &extra = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + extra + "</entry>";
}

// Every menu logs "enter" and its id when its enter list runs, so the trail shows the menu changes
// without further markers.
QByteArray menu(const QByteArray &id, const QByteArray &content)
{
    return "<menu id=\"" + id + "\">" + mark("onmenuenter", "enter " + id) + content + "</menu>";
}

// Tests fill this by position in braces, so the order of the fields matters. Only screenExtra is
// commonly left out, and its default makes that possible.
struct Run
{
    QByteArray objects;
    QByteArray menus;  // the first is the root menu
    QByteArray firstCommands;
    QByteArray screenExtra = {};
};

QByteArray configuration(const Run &run, const QByteArray &rootMenu)
{
    // The virtual screen is 1000 by 1000, so an object of size 1000 at 0, 0 covers it. The
    // shutdown goes last in the first command list; without it the program would have no command
    // telling it to end.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<invisible>True</invisible><xmax>1000</xmax><ymax>1000</ymax>" + run.screenExtra
           + "</screen><internaldriversettings/><driversettings/></user_profile><objectlist>" + run.objects
           + "</objectlist><menulist><start>" + rootMenu + "</start>" + run.menus + "</menulist><firstcommandlist>"
           + run.firstCommands + command("shutdown") + "</firstcommandlist></configuration>\n";
}

// The markers, the ERR lines of real actions and the pause lines, in order.
QStringList trail(const QString &statusLog)
{
    // The two patterns exclude each other: a marker's name starts with @, which the second one
    // refuses. A marker is thus never reported as an ERR line as well.
    static const QRegularExpression unknown(QStringLiteral("^ INT: UNKN ACT \"@(.*)\"$"));
    static const QRegularExpression failed(QStringLiteral("^ INT: ERR ACT \"([^@].*)\"$"));
    QStringList out;
    for (const QString &line : statusLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Takes everything after the first tab. A line without a tab gives an empty text, which
        // matches none of the cases and is dropped.
        const QString text = line.section(QLatin1Char('\t'), 1);  // after the time
        if (const QRegularExpressionMatch m = unknown.match(text); m.hasMatch())
            out.append(m.captured(1));
        else if (const QRegularExpressionMatch m = failed.match(text); m.hasMatch())
            out.append(QStringLiteral("ERR ") + m.captured(1));
        else if (text.startsWith(QLatin1String("Pause: ")))
            out.append(text);
    }
    return out;
}

// Runs the program on the configuration; its trail.
QStringList runTrail(const Run &run)
{
    // The directory is declared before the process object, so it is destroyed after it and the
    // configuration file exists for the whole run.
    test::ScratchDir dir;
    // The root menu is fixed as "m", so each Run must contain a menu with that id.
    const QString file = dir.write(QStringLiteral("run.qcfg"), configuration(run, "m"));
    Korvel korvel(dir);
    // EXPECT is needed here because ASSERT can only be used in functions that return void. After a
    // failed run the trail is still returned and compared.
    EXPECT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_TRUE(korvel.dialogs().isEmpty());
    return trail(korvel.status());
}

QByteArray everyList()
{
    // The variable is expanded when the list runs, so this marker also shows whether firing was
    // enabled at the press. The other markers are just the names of their lists.
    QByteArray out = mark("ondownenter", "ondownenter %fireenable%");
    for (const char *list : {"onfiredownenter", "firedown", "onfiredownexit", "onfireenter", "fire", "onfireexit",
                             "onfireupenter", "fireup", "onfireupexit", "onupexit"})
        out += mark(list, list);
    return out;
}

QByteArray errorLists()
{
    QByteArray out;
    for (const char *list : {"onerrorenter", "onerror", "onerrorexit"})
        out += mark(list, QByteArray(list) + " %reason%");
    // The reason is part of the marker, which tells apart error lists that run more than once for
    // different failures.
    return out;
}

const QByteArray kPressFireRelease = command("executedown") + command("execute") + command("executeup");

} // namespace

TEST(NavigationRun, PressFireAndReleaseRunEveryListOfTheObjectInOrder)
{
    const QStringList lists = runTrail({object("o1", everyList()), menu("m", entry("e1", "o1")), kPressFireRelease});
    EXPECT_EQ(lists, (QStringList{"enter m", "ondownenter True", "onfiredownenter", "firedown", "onfiredownexit",
                                  "onfireenter", "fire", "onfireexit", "onfireupenter", "fireup", "onfireupexit",
                                  "onupexit"}));
}

TEST(NavigationRun, FailingFireEnterListRunsTheErrorListsTwice)
{
    const QByteArray lists = failingMark("onfireenter", "onfireenter") + mark("fire", "fire")
                             + mark("onfireexit", "onfireexit") + errorLists();
    // The first round names the failed list as its reason, the second the action execute that
    // failed because of it. "fire" and "onfireexit" are missing, so the failure skips the rest of
    // the fire sequence.
    EXPECT_EQ(runTrail({object("o1", lists), menu("m", entry("e1", "o1")), kPressFireRelease}),
              (QStringList{"enter m", "onfireenter", "onerrorenter onfireenter", "onerror onfireenter",
                           "onerrorexit onfireenter", "onerrorenter execute", "onerror execute",
                           "onerrorexit execute", "ERR execute"}));
}

TEST(NavigationRun, FireDuringPauseIsSwallowedAndThePressWakes)
{
    const QByteArray pauseLists = mark("onpauseenter", "pauseenter %reason%") + mark("onpauseexit", "pauseexit %reason%");
    const QByteArray lists = mark("ondownenter", "ondownenter") + mark("fire", "fire");
    // The first execute and executeup leave no line. The executedown then ends the pause with
    // reason "user" but does not reach ondownenter. Only the complete press, fire and release
    // after it runs the object's lists, so each appears once.
    EXPECT_EQ(runTrail({object("o1", lists), menu("m", pauseLists + entry("e1", "o1")),
                        command("execute") + command("executeup") + command("executedown") + kPressFireRelease,
                        "<startpaused>True</startpaused>"}),
              (QStringList{"enter m", "pauseenter start", "Pause: -1|0", "pauseexit user", "Pause: 0|0",
                           "ondownenter", "fire"}));
}

TEST(NavigationRun, TouchOutsideTheWindowOrOnTheBackgroundChangesNothing)
{
    // A touch at the window's corner hits the object that covers the client
    // area, unless it is a background object; a touch far outside never.
    const QByteArray lists = mark("ondownenter", "ondownenter") + mark("fire", "fire") + mark("onupexit", "onupexit");
    // One full touch near the corner and one far outside, each made of press, touch and release,
    // so a hit and a miss can be compared within one run.
    const QByteArray touches = at("touchdown", 1, 1) + command("touch") + at("touchup", 1, 1)
                               + at("touchdown", -5000, -5000) + command("touch") + at("touchup", -5000, -5000);
    const QByteArray menus = menu("m", entry("e1", "full", mark("onmoverr", "onmoverr e1")));
    // Touches are screen points: the window sits at the screen's corner.
    const QByteArray atCorner = "<xpos>0</xpos><ypos>0</ypos>";
    // The touch at 1, 1 hits and leaves the three object markers. The one far outside leaves a
    // single onmoverr for its press, touch and release together.
    EXPECT_EQ(runTrail({object("full", lists, 0, 0, 1000), menus, touches, atCorner}),
              (QStringList{"enter m", "ondownenter", "fire", "onupexit", "onmoverr e1"}));
    // As a background object it is not hit even at 1, 1, so both touches miss and each leaves one
    // onmoverr.
    EXPECT_EQ(runTrail({object("full", lists + "<background>True</background>", 0, 0, 1000), menus, touches,
                        atCorner}),
              (QStringList{"enter m", "onmoverr e1", "onmoverr e1"}));
}

TEST(NavigationRun, MoveAbsoluteToTheStartEntry)
{
    const auto focusLists = [](const QByteArray &id) {
        return mark("onexit", "onexit " + id) + mark("onenter", "onenter " + id);
    };
    const QByteArray menus = menu("m", "<start>e1</start>" + entry("e1", "o1", "<next>e2</next>" + focusLists("e1"))
                                           + entry("e2", "o2", focusLists("e2")));
    // From e1, "next" leads to e2, and moveabs with 0 leads back to the start entry. The unknown
    // id fails without running e1's exit list, so the focus is not given up for a target that does
    // not exist.
    EXPECT_EQ(runTrail({object("o1", {}) + object("o2", {}, 400), menus,
                        command("moverel", "<data>next</data>") + command("moveabs", "<data>0</data>")
                            + command("moveabs", "<data>nosuch</data>")}),
              (QStringList{"enter m", "onenter e1", "onexit e1", "onenter e2", "onexit e2", "onenter e1",
                           "ERR moveabs"}));
}

TEST(NavigationRun, HistoryFollowsGotoMenuAndMenuBack)
{
    const QByteArray menus = menu("m", entry("m1", "o1")) + menu("b", entry("b1", "o1")) + menu("c", entry("c1", "o1"));
    // The id is stored in the variable %now% and then logged through an unknown action. That
    // action fails without ignoreerror, yet the first command list goes on, as the later steps
    // show.
    const QByteArray now = command("getcurrentmenuid", "<data>now</data>") + command("@now %now%");
    // After b and c the history holds m and b. Peeking reports b without removing it, since the
    // first menuback still goes there. The second returns to m and leaves the history empty, so
    // pophistory fails and m stays current.
    EXPECT_EQ(runTrail({object("o1", {}), menus,
                        command("gotomenu", "<data>b</data>") + command("gotomenu", "<data>c</data>")
                            + command("peekhistory") + command("@top %history%") + command("menuback") + now
                            + command("menuback") + command("pophistory") + now}),
              (QStringList{"enter m", "enter b", "enter c", "top b", "enter b", "now b", "enter m",
                           "ERR pophistory", "now m"}));
}

TEST(NavigationRun, DynamicMenusAreNotDeletedWhileOneIsShown)
{
    const QByteArray menus = menu("m", entry("m1", "o1")) + menu("b", entry("b1", "o1"));
    // Menu x takes over b's enter list, marker included, so showing it logs "enter b". Deleting
    // fails while x is current. Once menuback has returned to m it succeeds without a line, and
    // the last gotomenu fails because x is gone.
    EXPECT_EQ(runTrail({object("o1", {}), menus,
                        command("createmenu", "<id>x</id><derivedfrom>b</derivedfrom>")
                            + command("gotomenu", "<data>x</data>") + command("deletedynamicmenus")
                            + command("getcurrentmenuid", "<data>now</data>") + command("@now %now%")
                            + command("menuback") + command("deletedynamicmenus")
                            + command("gotomenu", "<data>x</data>")}),
              (QStringList{"enter m", "enter b", "ERR deletedynamicmenus", "now x", "enter m", "ERR gotomenu"}));
}
