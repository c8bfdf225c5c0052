// The menu and history actions: showing menus, going back, creating,
// changing and deleting menus at run time, and menu ids into variables.
#include "main/firefixture.h"

#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/menus/historylist.h"
#include "screen/iconlist.h"

using namespace korvel;
using namespace korvel::test;

namespace {

// A menu with entries `<id>1` and `<id>2`; each entry records its exit
// list (failing for `failingExit`), the menu its enter list.
QByteArray menuWith(const QByteArray &id, const QByteArray &extra = {}, bool failingExit = false)
{
    // The first entry is also the menu's start. `extra` stands before the recording enter list,
    // which is how menu `d` gets its own `onmenuenter` ahead of that one.
    const QByteArray first = id + "1";
    return "<menu id=\"" + id + "\"><start>" + first + "</start>" + extra + recordList("onmenuenter", "enter " + id)
           + objectEntry(first, "o1",
                         failingExit ? failList("onexit", "onexit " + first) : recordList("onexit", "onexit " + first))
           + objectEntry(id + "2", "o2", recordList("onexit", "onexit " + id + "2")) + "</menu>";
}

// Five menus on the same two objects, started with `a`, which is also where `gotomenu` 0 leads.
// `b` and `c` differ in their `room`, for the searches by value; `Cellar` has a capital to test
// that case is ignored. `d` deletes itself from its enter list, and `dontstop` carries that list
// on past the query that then finds no menu. The first entry of `e` fails in its exit list, so a
// plain `gotomenu` cannot leave it.
QByteArray menusConfiguration()
{
    return menuConfiguration(
        menuObject("o1", 0, 0) + menuObject("o2", 200, 0),
        menuWith("a") + menuWith("b", "<fromto><room>kitchen</room></fromto>")
            + menuWith("c", "<fromto><room>Cellar</room></fromto>")
            + menuWith("d", "<onmenuenter dontstop=\"True\">" + internalAction("deletemenu", "<data>0</data>")
                                + internalAction("getcurrentmenuid", "<data>here</data>")
                                + "<command type=\"intdriver\"><driver>timer</driver><data><text>now %here%"
                                  "</text></data></command></onmenuenter>")
            + menuWith("e", {}, true),
        "a");
}

class MenuActionsTest : public FireFormTest
{
protected:
    void SetUp() override
    {
        FireFormTest::SetUp();
        launch(menusConfiguration());
    }
    // The lists that ran, without the broadcasts.
    QStringList lists()
    {
        // A colon marks a broadcast, so the texts that these menus record must do without one.
        // Taking the record also empties it: each call sees only what ran since the last.
        QStringList record = takeRecord();
        record.removeIf([](const QString &line) { return line.contains(QLatin1Char(':')); });
        return record;
    }
    bool hasMenu(const char *id) { return bool(menu(id)); }
    // The menus left on the way go into the history: from `a`, visiting `b` and `c` leaves a, b.
    // The record is emptied at the end, so the next lists() starts after the visit. A failed
    // assertion here leaves only this helper, not the test.
    void visit(std::initializer_list<const char *> ids)
    {
        for (const char *id : ids)
            ASSERT_TRUE(act("gotomenu", "<data>" + QByteArray(id) + "</data>")) << id;
        takeRecord();
    }
};

} // namespace

TEST_F(MenuActionsTest, GotoMenuShowsAMenuAndKeepsTheHistory)
{
    struct Step
    {
        QByteArray children;
        bool result;
        QStringList lists;
        const char *current;
        QStringList history;
    };
    // The steps build on each other. Leaving a menu puts it into the history unless it is the top
    // already: the first forced `b` adds b to a, the second, asked for as `B`, adds nothing. From
    // there 0 leads to the root menu `a`. `nohistory` leaves `a` without noting it, and the
    // unknown and the empty name fail before an exit list runs. Leaving `c` for `e` then gives a,
    // b, c.
    const std::vector<Step> steps = {
        {"<data>b</data>", true, {"onexit a1", "enter b"}, "b", {"a"}},
        // The menu on screen is not shown again, unless forced.
        {"<data>b</data>", true, {}, "b", {"a"}},
        {"<data>b</data><force>True</force>", true, {"onexit b1", "enter b"}, "b", {"a", "b"}},
        {"<data>B</data><force>True</force>", true, {"onexit b1", "enter b"}, "b", {"a", "b"}},
        {"<data>0</data>", true, {"onexit b1", "enter a"}, "a", {"a", "b"}},
        {"<data>c</data><nohistory>True</nohistory>", true, {"onexit a1", "enter c"}, "c", {"a", "b"}},
        {"<data>nosuch</data>", false, {}, "c", {"a", "b"}},
        {"<data></data>", false, {}, "c", {"a", "b"}},
        {"<data>e</data>", true, {"onexit c1", "enter e"}, "e", {"a", "b", "c"}},
        // A failed exit list keeps the menu.
        {"<data>a</data>", false, {"onexit e1"}, "e", {"a", "b", "c"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.children.toStdString());
        EXPECT_EQ(act("gotomenu", s.children), s.result);
        EXPECT_EQ(lists(), s.lists);
        EXPECT_EQ(currentMenuId(), s.current);
        EXPECT_EQ(historyIds(), s.history);
    }
}

TEST_F(MenuActionsTest, MenuBackWalksTheHistory)
{
    visit({"b", "c"});
    // Going back takes the menu it shows off the history and does not add the one it leaves: a, b
    // with `c` on screen becomes a with `b` on screen.
    EXPECT_TRUE(act("menuback", {}));
    EXPECT_EQ(lists(), (QStringList{"onexit c1", "enter b"}));
    EXPECT_EQ(currentMenuId(), "b");
    EXPECT_EQ(historyIds(), QStringList{"a"});

    // Two steps back drop the menu in between.
    visit({"c"});
    EXPECT_TRUE(act("menuback", "<data>2</data>"));
    EXPECT_EQ(lists(), (QStringList{"onexit c1", "enter a"}));
    EXPECT_EQ(currentMenuId(), "a");
    EXPECT_EQ(historyIds(), QStringList());
    EXPECT_FALSE(act("menuback", {}));

    // A top that is the menu on screen is only taken off, unless forced.
    EXPECT_TRUE(act("pushhistory", "<data>0</data>"));
    EXPECT_TRUE(act("menuback", {}));
    EXPECT_EQ(lists(), QStringList{"onexit a1"});
    EXPECT_EQ(historyIds(), QStringList());
    EXPECT_TRUE(act("pushhistory", "<data>0</data>"));
    EXPECT_TRUE(act("menuback", "<force>True</force>"));
    EXPECT_EQ(lists(), (QStringList{"onexit a1", "enter a"}));
    EXPECT_EQ(historyIds(), QStringList());
}

TEST_F(MenuActionsTest, AFailedExitListStopsMenuBackAfterTheStepsInBetween)
{
    visit({"b", "c", "e"});
    ASSERT_EQ(historyIds(), (QStringList{"a", "b", "c"}));
    // The step in between goes first: `c` is dropped from a, b, c, then `onexit e1` fails and `b`,
    // which was to be shown, is still the top.
    EXPECT_FALSE(act("menuback", "<data>2</data>"));
    EXPECT_EQ(lists(), QStringList{"onexit e1"});
    EXPECT_EQ(currentMenuId(), "e");
    EXPECT_EQ(historyIds(), (QStringList{"a", "b"})) << "N - 1 entries go, the one to show stays";
    EXPECT_FALSE(act("menuback", "<data>3</data>"));
    EXPECT_EQ(lists(), QStringList()) << "too few menus: nothing runs";

    // A top that is the menu on screen is taken off whatever the exit list said.
    EXPECT_TRUE(act("pushhistory", "<data>0</data>"));
    EXPECT_TRUE(act("menuback", {}));
    EXPECT_EQ(lists(), QStringList{"onexit e1"});
    EXPECT_EQ(currentMenuId(), "e");
    EXPECT_EQ(historyIds(), (QStringList{"a", "b"}));
}

TEST_F(MenuActionsTest, CreatedMenusAreDynamicCopiesThatShowLikeOthers)
{
    EXPECT_TRUE(act("createmenu", "<id>x</id><derivedfrom>b</derivedfrom>"));
    const xml::Node x = menu("x");
    ASSERT_TRUE(x);
    EXPECT_EQ(xml::AttributeText(x, "dynamic"), "True");
    EXPECT_EQ(GetFromToValue(x, QStringLiteral("room")), "kitchen");
    // The entries are copied with their ids unchanged, so the copied start `b1` still names one of
    // them.
    EXPECT_EQ(xml::AttributeText(xml::Child(x, "entry"), "id"), "b1");
    EXPECT_TRUE(act("gotomenu", "<data>x</data>"));
    EXPECT_EQ(currentMenuId(), "x");
    EXPECT_EQ(currentEntryId(), "b1");

    // An unknown `derivedfrom` is no error: the menu is made with nothing but its id and the
    // `dynamic` mark.
    EXPECT_TRUE(act("createmenu", "<id>y</id><derivedfrom>nosuch</derivedfrom>"));
    EXPECT_EQ(QString::fromStdString(xml::ToXml(menu("y"))), "<menu id=\"y\" dynamic=\"True\"/>");
    EXPECT_FALSE(act("createmenu", "<id>b</id>"));
    EXPECT_FALSE(act("createmenu", "<derivedfrom>b</derivedfrom>"));

    EXPECT_TRUE(act("setmenustart", "<id>b</id><data>b2</data>"));
    EXPECT_TRUE(act("gotomenu", "<data>b</data>"));
    EXPECT_EQ(currentEntryId(), "b2");
    EXPECT_FALSE(act("setmenustart", "<id>nosuch</id><data>b2</data>"));
    EXPECT_FALSE(act("setmenustart", "<id>b</id>"));

    EXPECT_TRUE(act("setrootmenu", "<data>c</data>"));
    // 0 now leads to `c`: it stands for the root menu here, while `deletemenu` and `pushhistory`
    // take it as the menu on screen.
    EXPECT_TRUE(act("gotomenu", "<data>0</data>"));
    EXPECT_EQ(currentMenuId(), "c");
    EXPECT_FALSE(act("setrootmenu", "<data/>"));
}

TEST_F(MenuActionsTest, MenuIdsGoIntoTheCommandsVariables)
{
    visit({"c"});
    EXPECT_TRUE(act("getcurrentmenuid", "<data>here</data>"));
    EXPECT_EQ(var("here"), "c");
    EXPECT_FALSE(act("getcurrentmenuid", {}));

    // The copy has the same `room` as `b` but comes later in the list, so the search for kitchen
    // has two matches and must return `b`.
    act("createmenu", "<id>x</id><derivedfrom>b</derivedfrom>");
    // The first menu in the list's order, ignoring case.
    EXPECT_TRUE(act("findmenubyvalue", "<id>room</id><data>KITCHEN</data><fromid>target</fromid>"));
    EXPECT_EQ(var("target"), "b");
    EXPECT_TRUE(act("findmenubyvalue", "<id>Room</id><data>cellar</data><fromid>target</fromid>"));
    EXPECT_EQ(var("target"), "c");
    EXPECT_FALSE(act("findmenubyvalue", "<id>room</id><data>attic</data><fromid>target</fromid>"));
    EXPECT_FALSE(act("findmenubyvalue", "<id>room</id><data>kitchen</data>"));
    EXPECT_EQ(var("target"), "c");

    // Both commands share the variables of the one list, so the id that the first stores as `m` is
    // in place when %m% of the second is replaced.
    const xml::OwnedNode list = Node("<command type=\"list\">"
                                     + internalAction("getcurrentmenuid", "<data>m</data>")
                                     + "<command type=\"intdriver\"><driver>timer</driver><data><text>in %m%</text>"
                                       "</data></command></command>");
    takeRecord();
    EXPECT_TRUE(form->HandleCmd(list.node(), true, from, to, false));
    EXPECT_EQ(takeRecord(), QStringList{"in c"});
}

TEST_F(MenuActionsTest, DeletingAMenuTakesItOutOfTheHistoryAndOffTheScreen)
{
    visit({"b", "c"});
    EXPECT_TRUE(act("deletemenu", "<data>b</data>"));
    EXPECT_FALSE(hasMenu("b"));
    EXPECT_EQ(historyIds(), QStringList{"a"});
    EXPECT_EQ(currentMenuId(), "c");

    // The menu on screen: the one before it is shown first.
    visit({"a", "c"});
    ASSERT_EQ(historyIds(), (QStringList{"a", "c", "a"}));
    // The top `a` is shown and taken off, then `c` is removed from the rest, so a, c, a ends as a.
    // The exit list of `c1` does not run; only the enter list is recorded.
    EXPECT_TRUE(act("deletemenu", "<data>0</data>"));
    EXPECT_EQ(lists(), QStringList{"enter a"});
    EXPECT_FALSE(hasMenu("c"));
    EXPECT_EQ(currentMenuId(), "a");
    EXPECT_EQ(historyIds(), QStringList{"a"});

    EXPECT_FALSE(act("deletemenu", "<data>nosuch</data>"));
    EXPECT_TRUE(act("menuback", {}));
    EXPECT_EQ(currentMenuId(), "a");
    EXPECT_EQ(historyIds(), QStringList());
    // Nothing to go back to: nothing is deleted.
    EXPECT_FALSE(act("deletemenu", "<data>0</data>"));
    EXPECT_TRUE(hasMenu("a"));
    EXPECT_EQ(currentMenuId(), "a");
}

TEST_F(MenuActionsTest, DeleteByValueFindsTheMenuByItsVariable)
{
    // From `a` this gives the history a, c with `b` on screen, so the first deletion hits a menu
    // in the history and the second the one on screen.
    visit({"c", "b"});
    EXPECT_TRUE(act("deletemenubyvalue", "<id>room</id><data>cellar</data>"));
    EXPECT_FALSE(hasMenu("c"));
    EXPECT_EQ(historyIds(), QStringList{"a"});
    EXPECT_TRUE(act("deletemenubyvalue", "<id>room</id><data>kitchen</data>"));
    EXPECT_FALSE(hasMenu("b"));
    EXPECT_EQ(currentMenuId(), "a");
    EXPECT_FALSE(act("deletemenubyvalue", "<data>kitchen</data>"));
}

TEST_F(MenuActionsTest, MenuThatDeletesItselfWhileItIsShownLeavesNoReference)
{
    // The request counts as done although `d` is gone at its end. Deleting `d` shows `a` again,
    // which also takes `a` off the history. %here% stays as written because there is no menu whose
    // id could be stored.
    EXPECT_TRUE(act("gotomenu", "<data>d</data>"));
    // The rest of its list sees no menu on screen until the one before it
    // has been shown again.
    EXPECT_EQ(lists(), (QStringList{"onexit a1", "now %here%", "enter a"}));
    EXPECT_FALSE(hasMenu("d"));
    EXPECT_EQ(currentMenuId(), "a");
    EXPECT_EQ(currentEntryId(), "a1");
    EXPECT_EQ(historyIds(), QStringList());
    EXPECT_TRUE(act("moverel", "<data>next</data>"));
}

TEST_F(MenuActionsTest, DynamicMenusGoOnlyWhileNoneIsShown)
{
    act("createmenu", "<id>x</id><derivedfrom>b</derivedfrom>");
    act("createmenu", "<id>y</id><derivedfrom>c</derivedfrom>");
    visit({"x"});
    // One dynamic menu on screen stops the whole action: `y` stays too, though it is not shown.
    EXPECT_FALSE(act("deletedynamicmenus", {}));
    EXPECT_TRUE(hasMenu("x"));
    EXPECT_TRUE(hasMenu("y"));

    // Starting on `x` with a in the history, the moves note x, a and y in turn, which gives a, x,
    // a, y.
    visit({"a", "y", "c"});
    ASSERT_EQ(historyIds(), (QStringList{"a", "x", "a", "y"}));
    EXPECT_TRUE(act("deletedynamicmenus", {}));
    EXPECT_FALSE(hasMenu("x"));
    EXPECT_FALSE(hasMenu("y"));
    EXPECT_TRUE(hasMenu("b"));
    // Both entries left are `a` and stay separate; a repeated top is avoided when a menu is
    // pushed, not when others are taken out.
    EXPECT_EQ(historyIds(), (QStringList{"a", "a"}));
    EXPECT_TRUE(act("menuback", {}));
    EXPECT_EQ(currentMenuId(), "a");
}

TEST_F(MenuActionsTest, HistoryActionsPushAndReadTheTop)
{
    EXPECT_TRUE(act("pushhistory", "<data>b</data>"));
    // Pushing the menu that is already the top succeeds without adding it again.
    EXPECT_TRUE(act("pushhistory", "<data>b</data>"));
    EXPECT_TRUE(act("pushhistory", "<data>c</data>"));
    EXPECT_FALSE(act("pushhistory", "<data>nosuch</data>"));
    EXPECT_FALSE(act("pushhistory", "<data/>"));
    EXPECT_TRUE(act("pushhistory", "<data>0</data>"));
    EXPECT_EQ(historyIds(), (QStringList{"b", "c", "a"}));

    // Without `data` the id goes into the variable `history`; `pophistory` does the same and also
    // takes the entry off.
    EXPECT_TRUE(act("peekhistory", {}));
    EXPECT_EQ(var("history"), "a");
    EXPECT_EQ(historyIds().size(), 3);
    EXPECT_TRUE(act("pophistory", "<data>top</data>"));
    EXPECT_EQ(var("top"), "a");
    EXPECT_TRUE(act("pophistory", {}));
    EXPECT_EQ(var("history"), "c");
    EXPECT_TRUE(act("pophistory", {}));
    EXPECT_EQ(currentMenuId(), "a") << "no menu is shown";
    EXPECT_FALSE(act("pophistory", {}));
    EXPECT_FALSE(act("peekhistory", {}));
}

namespace {

// Many small elements: a menu copied with them fills whole pages of the
// document's memory, which go back to the system when the copy is deleted,
// so that reading the deleted menu is seen by AddressSanitizer.
QByteArray padding(const QByteArray &name, int count)
{
    QByteArray pad = "<" + name + ">";
    for (int i = 0; i < count; ++i)
        pad += "<p>" + QByteArray::number(i) + "</p>";
    return pad + "</" + name + ">";
}

// Start menu `a` (exit list `aExit`) and a large menu `model`, whose first
// entry runs `m1Exit` when it loses the highlight and records its error
// lists.
QByteArray largeMenuConfiguration(const QByteArray &aExit, const QByteArray &m1Exit)
{
    // `a1` and `a2` point at each other through `next`, so a test can go on moving in `a` after
    // the deletion.
    const QByteArray a = "<menu id=\"a\"><start>a1</start><onmenuexit dontstop=\"True\">" + aExit
                         + "</onmenuexit>" + recordList("onmenuenter", "enter a")
                         + objectEntry("a1", "o1", "<next>a2</next>") + objectEntry("a2", "o2", "<next>a1</next>")
                         + "</menu>";
    const QByteArray model = "<menu id=\"model\"><start>m1</start>" + padding("head", 3000)
                             + objectEntry("m1", "o1", "<next>m2</next><onexit>" + m1Exit + "</onexit>"
                                                           + recordList("onerror", "error m1"))
                             + objectEntry("m2", "o2") + padding("tail", 3000) + "</menu>";
    return menuConfiguration(menuObject("o1", 0, 0) + menuObject("o2", 200, 0), a + model, "a");
}

class DeletedMenuTest : public FireFormTest
{
protected:
    bool hasMenu(const char *id) { return bool(menu(id)); }

    // The menu on screen before a request for a menu that its exit list
    // deletes stays on screen, whole, and the program moves on from it.
    void expectTheStartMenuAfterAFailedRequest()
    {
        // `big` is a copy, and so dynamic, which lets both `deletemenu` by id and
        // `deletedynamicmenus` remove it while the model stays.
        ASSERT_TRUE(act("createmenu", "<id>big</id><derivedfrom>model</derivedfrom>"));
        takeRecord();
        // `big` exists when it is asked for and is gone once the exit list of `a` has run, so the
        // request must fail without using the node found at first.
        EXPECT_FALSE(act("gotomenu", "<data>big</data>"));
        EXPECT_FALSE(hasMenu("big"));
        EXPECT_EQ(currentMenuId(), "a");
        EXPECT_EQ(currentEntryId(), "a1");
        ASSERT_TRUE(form->IconList);
        // Two icons, one for each entry of `a`, show that its display was not taken down or half
        // replaced.
        EXPECT_EQ(form->IconList->Count(), 2);
        EXPECT_EQ(historyIds(), QStringList());
        EXPECT_TRUE(act("moverel", "<data>next</data>"));
        EXPECT_EQ(currentEntryId(), "a2");
    }
};

} // namespace

TEST_F(DeletedMenuTest, RequestForAMenuThatTheExitListDeletesFails)
{
    launch(largeMenuConfiguration(internalAction("deletemenu", "<data>big</data>"), {}));
    expectTheStartMenuAfterAFailedRequest();
}

TEST_F(DeletedMenuTest, RequestForAMenuThatTheExitListDeletesWithTheDynamicMenusFails)
{
    // `a` is not dynamic, so no dynamic menu on screen holds the action back and it takes `big`
    // away.
    launch(largeMenuConfiguration(internalAction("deletedynamicmenus"), {}));
    expectTheStartMenuAfterAFailedRequest();
}

// An entry whose exit list deletes its own menu and then fails: its error
// lists went with it and must not run.
TEST_F(DeletedMenuTest, ExitListThatDeletesItsMenuRunsNoErrorListOfIt)
{
    // 0 is the menu on screen, here the copy `big`. The second command makes the list fail after
    // the deletion, at the point where the error list of `m1` would otherwise be due.
    launch(largeMenuConfiguration({}, internalAction("deletemenu", "<data>0</data>")
                                          + "<command type=\"intdriver\"><driver>timer</driver>"
                                            "<data><fail/></data></command>"));
    ASSERT_TRUE(act("createmenu", "<id>big</id><derivedfrom>model</derivedfrom>"));
    ASSERT_TRUE(act("gotomenu", "<data>big</data>"));
    ASSERT_EQ(currentEntryId(), "m1");
    takeRecord();
    // Moving on from `m1` starts its exit list; the deletion shows `a` from the history before
    // `big` goes, so the form stands on `a1` when the move fails.
    EXPECT_FALSE(act("moverel", "<data>next</data>"));
    EXPECT_FALSE(hasMenu("big"));
    const QStringList record = takeRecord();
    EXPECT_TRUE(record.contains(QStringLiteral("enter a"))) << record.join(u'|').toStdString();
    EXPECT_FALSE(record.contains(QStringLiteral("error m1"))) << record.join(u'|').toStdString();
    EXPECT_EQ(currentMenuId(), "a");
    EXPECT_EQ(currentEntryId(), "a1");
    EXPECT_TRUE(act("moverel", "<data>next</data>"));
    EXPECT_EQ(currentEntryId(), "a2");
}
