// Showing a menu: the order of its lists and broadcasts, what a failure
// skips, requests for another menu made by the lists themselves, the
// stacking of the screen objects and the frame around groups.
#include "menufixture.h"

#include "core/main/menus/historylist.h"
#include "screen/iconlist.h"
#include "screen/theframe.h"
#include "screen/theicon.h"
#include "screen/tiledimage.h"

using namespace korvel;
using namespace korvel::test;

namespace {

// Object o1 covers 100 to 200 both ways and o2 covers 400 to 500 by 300 to 350, so the frame
// rectangles expected below follow from these numbers. The object "broken" has no position beyond
// xpos and no size, so an entry that refers to it cannot be built.
QByteArray objects()
{
    return menuObject("o1", 100, 100) + menuObject("o2", 400, 300, 100, 50)
           + menuObject("o3", 700, 700) + menuObject("bg1", 0, 0, 1000, 1000, "<background>True</background>")
           + menuObject("bg2", 0, 0, 500, 500, "<background>True</background>")
           + "<object id=\"broken\"><xpos>0</xpos></object>";
}

// The extra XML lands inside the entry after its ref, so one parameter serves both reaction lists
// and the entry's own placement values such as xpos.
QByteArray objectEntry(const QByteArray &id, const QByteArray &ref, const QByteArray &extra = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + extra + "</entry>";
}

// A menu that records its lists, with its own variable %where%. Its enter
// and exit lists may be replaced.
QByteArray recordingMenu(const QByteArray &id, const QByteArray &enterList = {},
                         const QByteArray &exitList = {})
{
    // For id "b" this gives entries b1 and b2, start b1, and %where% set to "b-vars", so a
    // recorded line shows whose variables were active when the list ran. Only the first entry has
    // an onenter list. An empty argument selects the recording default, so passing {} keeps that
    // list rather than removing it.
    return "<menu id=\"" + id + "\"><start>" + id + "1</start><fromto><where>" + id
           + "-vars</where></fromto>"
           + (exitList.isEmpty() ? recordList("onmenuexit", "exit " + id + " %where%") : exitList)
           + (enterList.isEmpty() ? recordList("onmenuenter", "enter " + id + " %where%") : enterList)
           + objectEntry(id + "1", "o1", recordList("onenter", "onenter " + id + "1 %where%"))
           + objectEntry(id + "2", "o2") + "</menu>";
}

class MenuShowTest : public MenuFormTest
{
protected:
    // The start menu is "a" unless another is named, so the menus passed in must include it. A
    // failed ASSERT returns only from this helper, not from the test that called it.
    void launchMenus(const QByteArray &menus, const QByteArray &start = "a")
    {
        ASSERT_TRUE(launch(menuConfiguration(objects(), menus, start))) << statusLog().toStdString();
        // The start menu's own lists and broadcasts have been recorded by now; clearing them lets
        // each test expect only what it causes itself.
        menuRecord().clear();
    }
    // Reading also empties the record, so each call yields just the lines added since the previous
    // one. Tests rely on this to check one step at a time.
    QStringList takeRecord()
    {
        QStringList r = menuRecord();
        menuRecord().clear();
        return r;
    }
    // These are virtual coordinates in the order x, y, width, height, the same units as the
    // objects' XML, so expected values can be taken straight from objects().
    QRect frameRect() const
    {
        const TTheFrame &f = *m_form->TheFrame;
        return {f.VirtualXPos(), f.VirtualYPos(), f.VirtualXWidth(), f.VirtualYWidth()};
    }
};

} // namespace

TEST_F(MenuShowTest, ListsAndBroadcastsRunInOrderWithEachMenusVariables)
{
    launchMenus(recordingMenu("a") + recordingMenu("b"));
    EXPECT_EQ(currentMenuId(), "a");

    EXPECT_TRUE(show("b"));
    // The old menu's exit list still sees a-vars and the new menu's enter list already sees
    // b-vars, so the variables change between the two. The announcement follows the enter list,
    // and the start entry's focus broadcast comes before its onenter list.
    EXPECT_EQ(takeRecord(), (QStringList{"exit a a-vars", "enter b b-vars", "newmenu:b",
                                         "entryfocused:b1", "onenter b1 b-vars"}));
    EXPECT_EQ(currentMenuId(), "b");
    EXPECT_EQ(currentEntryId(), "b1");
    EXPECT_EQ(m_form->IconList->Count(), 2);
    EXPECT_TRUE(m_form->TheFrame->VisibleEx());
    // The start entry b1 refers to o1, so the frame must take o1's rectangle.
    EXPECT_EQ(frameRect(), QRect(100, 100, 100, 100));
    EXPECT_EQ(m_form->HistoryList->Peek(), menu("a"));
}

TEST_F(MenuShowTest, AFailureSkipsTheEnterListsButNotTheAnnouncement)
{
    // The fail element makes the command in the enter list fail, while the object of f1 is one
    // that can be built. This separates a failing list from a failing build, which menu g covers.
    const QByteArray failingEnter =
        "<menu id=\"f\"><start>f1</start><onmenuenter><command type=\"intdriver\"><driver>timer"
        "</driver><data><fail/></data></command></onmenuenter>"
        + objectEntry("f1", "o1", recordList("onenter", "onenter f1")) + "</menu>";
    const QByteArray brokenEntry = "<menu id=\"g\"><start>g1</start>"
                                   + recordList("onmenuenter", "enter g")
                                   + objectEntry("g1", "o1", recordList("onenter", "onenter g1"))
                                   + objectEntry("g2", "broken") + "</menu>";
    launchMenus(recordingMenu("a") + failingEnter + brokenEntry);

    EXPECT_FALSE(show("f"));
    // Neither "entryfocused:f1" nor "onenter f1" may appear: the failed enter list stops the
    // focusing, but newmenu:f is still sent.
    EXPECT_EQ(takeRecord(), (QStringList{"exit a a-vars", "newmenu:f"}));
    EXPECT_FALSE(nodes().CurrentEntry) << "nothing is framed";

    // An entry that cannot be built: the others are, but nothing is entered
    // or framed.
    EXPECT_FALSE(show("g"));
    // The line "enter g" is missing because the build error already rules out the enter list. No
    // exit line stands before newmenu:g, since f has no exit list.
    EXPECT_EQ(takeRecord(), (QStringList{"newmenu:g"}));
    EXPECT_EQ(m_form->IconList->Count(), 1);
    EXPECT_FALSE(nodes().CurrentEntry);
}

TEST_F(MenuShowTest, AMenuWithoutEntriesShowsNothing)
{
    launchMenus(recordingMenu("a") + "<menu id=\"empty\">" + recordList("onmenuenter", "enter empty")
                + "</menu>");
    // Checks the starting state, so that the hidden frame further down is a change made by the
    // empty menu. Asking relative to the client area gives the widget's own state even if the
    // window itself is not shown.
    EXPECT_TRUE(m_form->TheFrame->isVisibleTo(m_form->ClientArea));
    EXPECT_FALSE(show("empty"));
    EXPECT_TRUE(statusLog().contains(QStringLiteral("ERROR: Menu without entry!")));
    // An empty menu gets neither its enter list nor a newmenu broadcast, yet it does become the
    // current menu, and a has already been left by then.
    EXPECT_EQ(takeRecord(), (QStringList{"exit a a-vars"}));
    EXPECT_EQ(currentMenuId(), "empty");
    EXPECT_FALSE(nodes().CurrentEntry);
    EXPECT_EQ(m_form->IconList->Count(), 0);
    EXPECT_FALSE(m_form->TheFrame->isVisibleTo(m_form->ClientArea));
    // A null node is refused before anything changes, so the current menu stays as it was.
    EXPECT_FALSE(m_form->ShowMenu(xml::Node(), false));
    EXPECT_EQ(currentMenuId(), "empty");
}

TEST_F(MenuShowTest, AMenuAskedForByItsOwnListsIsShownInsteadWithoutNesting)
{
    // The goto list takes the place of b's recording enter list, which is why no "enter b" line is
    // expected below.
    launchMenus(recordingMenu("a") + recordingMenu("b", gotoList("onmenuenter", "c"))
                + recordingMenu("c"));
    EXPECT_TRUE(show("b"));
    // The request returned at once, while b was still the menu being shown;
    // b was neither announced nor focused nor entered.
    EXPECT_EQ(takeRecord(), (QStringList{"exit a a-vars", "goto c: true in b", "exit b b-vars",
                                         "enter c c-vars", "newmenu:c", "entryfocused:c1",
                                         "onenter c1 c-vars"}));
    EXPECT_EQ(currentMenuId(), "c");
    EXPECT_EQ(currentEntryId(), "c1");
    EXPECT_EQ(m_form->IconList->Count(), 2);
    // The history holds a and, above it, b. Although b was never announced, it had become the
    // current menu and ran its exit list, so it counts as a menu that was left.
    EXPECT_EQ(m_form->HistoryList->Count(), 2);
    EXPECT_EQ(m_form->HistoryList->Peek(), menu("b"));
    EXPECT_FALSE(m_form->IsShowingMenu());
}

TEST_F(MenuShowTest, AMenuAskedForByTheExitListReplacesTheOneThatWasToFollow)
{
    // The first {} keeps a's recording enter list; only its exit list is replaced by the request
    // for d.
    launchMenus(recordingMenu("a", {}, gotoList("onmenuexit", "d")) + recordingMenu("b")
                + recordingMenu("d"));
    EXPECT_TRUE(show("b"));
    // a's exit list runs once; b is never built.
    EXPECT_EQ(takeRecord(), (QStringList{"goto d: true in a", "enter d d-vars",
                                         "newmenu:d", "entryfocused:d1", "onenter d1 d-vars"}));
    EXPECT_EQ(currentMenuId(), "d");
    // Only a is in the history. The request came before b became current, so b has nothing to
    // leave behind.
    EXPECT_EQ(m_form->HistoryList->Count(), 1);
    EXPECT_EQ(m_form->HistoryList->Peek(), menu("a"));
}

TEST_F(MenuShowTest, AMenuDeletedByItsOwnEnterListIsLeftWithoutATrace)
{
    // Deleting the menu on screen shows the menu before it, which follows
    // once this showing has stopped, and only then does the element go.
    const QByteArray doomed =
        "<menu id=\"doomed\"><onmenuenter><command type=\"intdriver\"><driver>timer</driver>"
        "<data><goto>c</goto></data></command><command type=\"internal\"><action>deletemenu</action>"
        "<data>doomed</data></command></onmenuenter>"
        + recordList("onmenuexit", "exit doomed") + objectEntry("d1", "o1") + "</menu>";
    launchMenus(recordingMenu("a") + doomed + recordingMenu("c"));
    EXPECT_TRUE(show("doomed"));
    // The enter list first asks for c and then deletes its own menu. Both ask for a menu to
    // follow, and the later one wins: a is shown and c leaves no line. "exit doomed" is absent
    // too, so the deleted menu's exit list does not run.
    EXPECT_EQ(takeRecord(), (QStringList{"exit a a-vars", "goto c: true in doomed", "enter a a-vars",
                                         "newmenu:a", "entryfocused:a1", "onenter a1 a-vars"}));
    EXPECT_FALSE(menu("doomed"));
    EXPECT_EQ(currentMenuId(), "a");
    EXPECT_EQ(currentEntryId(), "a1");
    // Going back to a takes it out of the history, and doomed is not added, so a second step back
    // could not reach a deleted menu.
    EXPECT_TRUE(m_form->HistoryList->IsEmpty());
}

TEST_F(MenuShowTest, AMenuThatDeletesItselfLeavesAMenuOnScreen)
{
    // The menu's own entry deletes it after it was shown whole.
    const QByteArray doomed =
        "<menu id=\"doomed\"><start>d1</start>"
        + objectEntry("d1", "o1",
                      "<onenter><command type=\"internal\"><action>deletemenu</action><data>0</data>"
                      "</command></onenter>")
        + "</menu>";
    launchMenus(recordingMenu("a") + doomed + recordingMenu("c"));
    // With c shown in between, the menu before doomed is c while the start menu is a. The test can
    // thus tell a return through the history from a fallback to the start menu.
    ASSERT_TRUE(show("c"));
    takeRecord();
    EXPECT_TRUE(show("doomed"));
    // The deletion starts only in d1's onenter list, so doomed is announced and focused first, and
    // the whole showing of c follows. Doomed has no exit list that could record a line.
    EXPECT_EQ(takeRecord(), (QStringList{"exit c c-vars", "newmenu:doomed", "entryfocused:d1",
                                         "enter c c-vars", "newmenu:c", "entryfocused:c1",
                                         "onenter c1 c-vars"}));
    EXPECT_FALSE(menu("doomed"));
    EXPECT_EQ(currentMenuId(), "c");
    EXPECT_EQ(currentEntryId(), "c1");
    // Nothing of it is left to show from: the next menu comes without it.
    EXPECT_TRUE(show("a"));
    EXPECT_EQ(takeRecord(), (QStringList{"exit c c-vars", "enter a a-vars", "newmenu:a",
                                         "entryfocused:a1", "onenter a1 a-vars"}));
}

TEST_F(MenuShowTest, MenusThatAskForEachOtherEndAfterALimit)
{
    const QByteArray ping = "<menu id=\"ping\">" + gotoList("onmenuenter", "pong")
                            + objectEntry("p1", "o1") + "</menu>";
    const QByteArray pong = "<menu id=\"pong\">" + gotoList("onmenuenter", "ping")
                            + objectEntry("q1", "o2") + "</menu>";
    launchMenus(recordingMenu("a") + ping + pong);
    EXPECT_FALSE(show("ping"));
    EXPECT_TRUE(statusLog().contains(QStringLiteral("ERROR: Menu changes without end!")));
    // Each menu begun in the chain records one goto line from its enter list, so the number of
    // such lines is the number of menus tried before the form gives up.
    EXPECT_EQ(takeRecord().filter(QStringLiteral("goto")).size(), TRunboarderMain::kMaxMenuChain);
    EXPECT_FALSE(m_form->IsShowingMenu());
    // The form works on: a later menu is shown normally.
    EXPECT_TRUE(show("a"));
    EXPECT_EQ(currentEntryId(), "a1");
}

TEST_F(MenuShowTest, CustomObjectsAreAnnouncedToTheirDriverThroughTheEngine)
{
    // Both objects name an intdriver, but only "served" is taken on. For "orphan" the
    // oncustomerror list runs instead, and its failure does not make the showing fail.
    const QByteArray custom =
        menuObject("served", 100, 100, 100, 100, "<custom type=\"intdriver\"><driver>timer</driver></custom>")
        + menuObject("orphan", 300, 100, 100, 100,
                     "<custom type=\"intdriver\"><driver>rss</driver></custom>"
                     + recordList("oncustomerror", "no driver for orphan"));
    const QByteArray menus = recordingMenu("a") + "<menu id=\"custom\"><start>c1</start>"
                             + recordList("onmenuexit", "exit custom") + objectEntry("c1", "served")
                             + objectEntry("c2", "orphan") + "</menu>";
    // Launched directly, because launchMenus() passes only the common objects and the two custom
    // ones must be added to them.
    ASSERT_TRUE(launch(menuConfiguration(objects() + custom, menus, "a")));
    menuRecord().clear();

    EXPECT_TRUE(show("custom"));
    // The icon lays itself out when it is made and again with the window's
    // re-layout after the announcement; each time its driver hears of it.
    EXPECT_EQ(takeRecord(),
              (QStringList{"exit a a-vars", "notice create served", "notice resize served",
                           "no driver for orphan", "newmenu:custom", "notice resize served",
                           "entryfocused:c1"}));
    // The served icon is freed with the menu: its destroy notice comes
    // before the old menu's exit list.
    EXPECT_TRUE(show("a"));
    const QStringList record = takeRecord();
    ASSERT_GE(record.size(), 2);
    // Only the first two lines are compared, since the order of freeing and exit list is the point
    // here; the size check before it guards against a shorter record.
    EXPECT_EQ(record.mid(0, 2), (QStringList{"notice destroy served", "exit custom"}));
}

TEST_F(MenuShowTest, HistoryKeepsTheMenusLeft)
{
    launchMenus(recordingMenu("a") + recordingMenu("b") + recordingMenu("c"));
    EXPECT_TRUE(m_form->HistoryList->IsEmpty()) << "the start menu leaves nothing behind";
    EXPECT_TRUE(show("b"));
    // With true as second argument the menu being left is not recorded. The history goes from [a]
    // after b, to [a] still after this call, to [a, c] after c is shown over itself, so b never
    // appears in it.
    EXPECT_TRUE(show("c", true));
    EXPECT_TRUE(show("c"));
    ASSERT_EQ(m_form->HistoryList->Count(), 2);
    EXPECT_EQ(m_form->HistoryList->AtDepth(0), menu("c"));
    EXPECT_EQ(m_form->HistoryList->AtDepth(1), menu("a"));
}

TEST_F(MenuShowTest, WakeupDecidesWhetherShowingAMenuEndsPause)
{
    launchMenus(recordingMenu("a") + "<menu id=\"sleepy\"><wakeup>False</wakeup>"
                + objectEntry("s1", "o1") + "</menu>");
    ASSERT_TRUE(m_form->SetPauseMode(true, QStringLiteral("test")));
    EXPECT_TRUE(show("sleepy"));
    EXPECT_TRUE(m_form->ProgOptions->PauseMode);
    // Menu a has no wakeup element, so this also checks the default, which is to end the pause.
    EXPECT_TRUE(show("a"));
    EXPECT_FALSE(m_form->ProgOptions->PauseMode);
}

TEST_F(MenuShowTest, ScreenObjectsAreStackedInLayers)
{
    // The entries alternate between background and normal objects, so entry order alone would give
    // a different stacking from the one expected.
    launchMenus(recordingMenu("a") + "<menu id=\"layers\"><start>n1</start>"
                + objectEntry("b1", "bg1") + objectEntry("n1", "o1") + objectEntry("b2", "bg2")
                + objectEntry("n2", "o2") + "</menu>");
    // A new child goes to the end of its parent's list, which is the top of the stack, so showing
    // the menu has to move the wallpaper below the icons.
    auto *wallpaper = new TTiledImage(m_form->ClientArea);
    m_form->TheWallPaper.reset(wallpaper);
    ASSERT_TRUE(show("layers"));

    // Qt keeps the child list in stacking order, bottom first, and raising or lowering a widget
    // moves it there. Reading the list therefore gives the layers from back to front.
    QStringList order;
    for (QObject *child : m_form->ClientArea->children()) {
        if (child == wallpaper)
            order << QStringLiteral("wallpaper");
        else if (child == m_form->TheFrame.get())
            order << QStringLiteral("frame");
        else if (auto *icon = qobject_cast<TTheIcon *>(child))
            order << icon->ID;
    }
    EXPECT_EQ(order, (QStringList{"wallpaper", "bg1", "bg2", "frame", "o1", "o2"}));
}

TEST_F(MenuShowTest, GroupsAreFramedAroundAllTheirObjectMembers)
{
    const QByteArray groups =
        "<menu id=\"groups\"><start>g</start>"
        "<entry type=\"group\" id=\"g\">" + objectEntry("g1", "o1")
        + "<entry type=\"group\" id=\"inner\">" + objectEntry("g2", "o2") + "</entry></entry>"
        "<entry type=\"group\" id=\"hollow\"><entry type=\"group\" id=\"hollow2\"/></entry>"
        + objectEntry("single", "o3") + "</menu>";
    // A menu that starts at a group with nothing on screen is shown and
    // entered like any other.
    const QByteArray hollowStart = "<menu id=\"hollowstart\"><start>h</start>"
                                   "<entry type=\"group\" id=\"h\">"
                                   + recordList("onenter", "onenter h") + "</entry>"
                                   + objectEntry("h1", "o1") + "</menu>";
    launchMenus(recordingMenu("a") + groups + hollowStart);
    ASSERT_TRUE(show("groups"));
    EXPECT_EQ(currentEntryId(), "g");
    // The frame joins o1 and o2, the latter through the inner group: from 100 to 500 across and
    // from 100 to 350 down, hence 400 by 250.
    EXPECT_EQ(frameRect(), QRect(100, 100, 400, 250));

    EXPECT_TRUE(m_form->FrameEntry(findEntry("single")));
    EXPECT_EQ(frameRect(), QRect(700, 700, 100, 100));
    // A group with nothing on screen is framed: the frame stays where it
    // was rather than taking a negative size, and the group is current.
    EXPECT_TRUE(m_form->FrameEntry(findEntry("hollow")));
    EXPECT_EQ(frameRect(), QRect(700, 700, 100, 100));
    EXPECT_EQ(currentEntryId(), "hollow");

    // A null entry hides the frame and reports false, unlike the hollow group above, which
    // succeeds and leaves the frame visible.
    EXPECT_FALSE(m_form->FrameEntry(xml::Node()));
    EXPECT_FALSE(m_form->TheFrame->VisibleEx());
    // Framing an entry nested two groups deep works directly and brings the hidden frame back.
    EXPECT_TRUE(m_form->FrameEntry(findEntry("g2")));
    EXPECT_TRUE(m_form->TheFrame->VisibleEx());

    takeRecord();
    EXPECT_TRUE(show("hollowstart"));
    EXPECT_EQ(takeRecord(), (QStringList{"newmenu:hollowstart", "entryfocused:h", "onenter h"}));
    EXPECT_EQ(currentEntryId(), "h");
}

TEST_F(MenuShowTest, AnEntryPlacesItsObjectOverTheObjectsOwnRectangle)
{
    // Entry p1 overrides one position and one size value, while x width and y position still come
    // from o1. Entry p2 uses the same object without overrides, to show that p1's values do not
    // leak into it.
    launchMenus(recordingMenu("a") + "<menu id=\"placed\"><start>p1</start>"
                + objectEntry("p1", "o1", "<xpos>600</xpos><ywidth>200</ywidth>")
                + objectEntry("p2", "o1") + "</menu>");
    ASSERT_TRUE(show("placed"));
    ASSERT_EQ(m_form->IconList->Count(), 2);
    const TTheIcon *placed = m_form->IconList->Items(m_form->IconList->SearchEntryID("p1"));
    const TTheIcon *plain = m_form->IconList->Items(m_form->IconList->SearchEntryID("p2"));
    ASSERT_TRUE(placed && plain);
    EXPECT_EQ(QRect(placed->VirtualXPos(), placed->VirtualYPos(), placed->VirtualXWidth(),
                    placed->VirtualYWidth()),
              QRect(600, 100, 100, 200));
    EXPECT_EQ(placed->geometry(), QRect(600, 100, 100, 200)) << "laid out before it is shown";
    EXPECT_EQ(QRect(plain->VirtualXPos(), plain->VirtualYPos(), plain->VirtualXWidth(),
                    plain->VirtualYWidth()),
              QRect(100, 100, 100, 100));
    // The configuration's object is not changed.
    EXPECT_EQ(xml::ReadInteger(FindObjectById(nodes().ObjectList, "o1"), "xpos"), 100);
}

TEST_F(MenuShowTest, AHiddenGroupHidesItsDirectMembersOnly)
{
    // Group "on" lies inside the hidden group "off" but is not hidden itself. Only m1 is a direct
    // member of "off", so only m1 should disappear.
    const QByteArray menus =
        "<menu id=\"vis\"><start>top</start>" + objectEntry("top", "o3")
        + "<entry type=\"group\" id=\"off\"><visible>False</visible>" + objectEntry("m1", "o1")
        + "<entry type=\"group\" id=\"on\">" + objectEntry("m2", "o2") + "</entry></entry></menu>";
    launchMenus(recordingMenu("a") + menus);
    ASSERT_TRUE(show("vis"));
    // Both the icon's own flag and the widget's state must agree. EXPECT does not stop the lambda,
    // so the null test in the return keeps a missing icon from being dereferenced.
    const auto visibleEntry = [&](const char *entryId) {
        const TTheIcon *icon = m_form->IconList->Items(
            m_form->IconList->SearchEntryID(QString::fromLatin1(entryId)));
        EXPECT_TRUE(icon) << entryId;
        return icon && icon->IsVisibleEntry && icon->isVisibleTo(m_form->ClientArea);
    };
    EXPECT_TRUE(visibleEntry("top"));
    EXPECT_FALSE(visibleEntry("m1"));
    EXPECT_TRUE(visibleEntry("m2"));

    // Shown again at run time: written into the configuration and applied.
    EXPECT_TRUE(m_form->SetEntryVisible(findEntry("off"), true, false));
    // The change reaches m1's icon at once, without showing the menu again.
    EXPECT_TRUE(visibleEntry("m1"));
    EXPECT_TRUE(xml::ReadBool(findEntry("off"), "visible", false));
    EXPECT_FALSE(xml::Child(findEntry("m1"), "visible")) << "members are not written";
    EXPECT_FALSE(m_form->SetEntryVisible(xml::Node(), true, false));
}
