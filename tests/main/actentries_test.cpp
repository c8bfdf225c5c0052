// The actions that change the entries of menus at run time: merges and
// calculations that rebuild an entry's object in its place, visibility, group
// starts, entries made and removed, and lists whose commands remove the
// element that holds them.
#include "objectfixture.h"

#include "core/main/engine/configrefs.h"
#include "core/main/menus/menunodes.h"

using namespace korvel;
using namespace korvel::test;

namespace {

// Objects that give only a position are 100 by 100 in size. bg covers 1000 by 1000 and is marked
// as background, which places it below the frame in the stacking order.
QByteArray objects()
{
    return menuObject("o1", 100, 100) + menuObject("o2", 300, 100) + menuObject("o3", 500, 100)
           + menuObject("o4", 700, 100) + menuObject("o5", 100, 500)
           + menuObject("bg", 0, 0, 1000, 1000, "<background>True</background>");
}

// The main menu has a background entry, three plain entries, a shown group g and a hidden group h.
// Object o1 serves an entry in each of the three menus, and the last menu has no id, so tests can
// check that neither a shared object nor a missing id leads to the wrong entry.
QByteArray menus()
{
    return "<menu id=\"main\"><start>e1</start>" + entryOf("back", "bg") + entryOf("e1", "o1")
           + entryOf("e2", "o2",
                     "<onenter><command type=\"dummy\" id=\"c1\"/><command type=\"dummy\" id=\"c2\"/></onenter>")
           + entryOf("e3", "o3")
           + "<entry type=\"group\" id=\"g\">" + entryOf("g1", "o4") + "</entry>"
           + "<entry type=\"group\" id=\"h\"><visible>False</visible>" + entryOf("h1", "o5") + "</entry>"
           + "</menu>"
           "<menu id=\"other\"><start>x1</start>" + entryOf("x1", "o1") + "</menu>"
           "<menu><start>n1</start>" + entryOf("n1", "o1") + "</menu>";
}

QString errLine(const char *name) { return QStringLiteral(" INT: ERR ACT \"%1\"").arg(QLatin1String(name)); }

class EntryActions : public ObjectActionTest
{
protected:
    void SetUp() override
    {
        ObjectActionTest::SetUp();
        launchWith(objects(), menus(), "main");
    }

    // The search also goes into groups, so a member such as g1 is found by its own id without
    // naming g.
    xml::Node entryIn(const char *menuId, const char *entryId)
    {
        return FindEntryById(menu(menuId), QString::fromLatin1(entryId));
    }
    // Lists the ids in document order, with a group's members following it as group/member: g
    // holding g1 gives "g", "g/g1". It goes one level deep, which is as far as the menus here
    // nest.
    QStringList entryIds(const char *menuId)
    {
        QStringList ids;
        for (xml::Node e : xml::Children(menu(menuId), "entry")) {
            ids << xml::AttributeText(e, "id");
            for (xml::Node m : xml::Children(e, "entry"))
                ids << xml::AttributeText(e, "id") + QLatin1Char('/') + xml::AttributeText(m, "id");
        }
        return ids;
    }
};

} // namespace

TEST_F(EntryActions, ChangeObjectEntryRebuildsTheObjectInItsOwnPlace)
{
    // The order runs from the bottom to the top. It is kept from before the first change, so that
    // each rebuild below is held against the same list.
    const QStringList order = stackOrder();
    ASSERT_EQ(order, (QStringList{"bg", "frame", "o1", "o2", "o3", "o4", "o5"}));
    // Kept only to compare addresses; the rebuild replaces this icon, so it must not be used
    // afterwards.
    TTheIcon *old = iconOfEntry("e2");

    EXPECT_TRUE(act(action("changeobjectentry",
                           "<menu>main</menu><id>e2</id><data><xpos>600</xpos>"
                           "<onenter><command type=\"dummy\" id=\"only\"/></onenter></data>")));
    const xml::Node e2 = entryIn("main", "e2");
    EXPECT_EQ(xml::ReadString(e2, "xpos"), "600");
    // A list is replaced as a whole and not joined to the old one: the commands c1 and c2 are gone
    // and a single command remains.
    EXPECT_EQ(entryXml(xml::Child(e2, "onenter")), "<onenter><command type=\"dummy\" id=\"only\"/></onenter>");

    TTheIcon *rebuilt = iconOfEntry("e2");
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, old);
    // The left edge of 600 comes from the entry and overrides the 300 of object o2; the top and
    // the size still come from the object.
    EXPECT_EQ(iconRect(rebuilt), QRect(600, 100, 100, 100));
    EXPECT_TRUE(rebuilt->isVisibleTo(m_form->ClientArea));
    EXPECT_EQ(stackOrder(), order);

    // A background object goes back to the bottom, under the frame.
    EXPECT_TRUE(act(action("changeobjectentry", "<menu>main</menu><id>back</id><data><ypos>10</ypos></data>")));
    EXPECT_EQ(stackOrder(), order);
    // The topmost icon stays on top.
    EXPECT_TRUE(act(action("changeobjectentry", "<menu>MAIN</menu><id>h1</id><data><ypos>10</ypos></data>")));
    // The menu was given as MAIN, so menu ids are matched without regard to case. h1 keeps its
    // place in the stack although its group is hidden.
    EXPECT_EQ(stackOrder(), order);
}

TEST_F(EntryActions, ARebuiltMemberOfAHiddenGroupStaysHidden)
{
    // h1 has no visible setting of its own; it is hidden through its group h, so a rebuild that
    // looked only at the entry would show it.
    ASSERT_FALSE(iconOfEntry("h1")->isVisibleTo(m_form->ClientArea));
    EXPECT_TRUE(act(action("changeobjectentry", "<menu>main</menu><id>h1</id><data><xpos>50</xpos></data>")));
    ASSERT_TRUE(iconOfEntry("h1"));
    // The new position proves that the icon was really rebuilt, so that its staying hidden means
    // something.
    EXPECT_EQ(iconOfEntry("h1")->VirtualXPos(), 50);
    EXPECT_FALSE(iconOfEntry("h1")->isVisibleTo(m_form->ClientArea));
    // An entry hidden by its own setting as well.
    EXPECT_TRUE(act(action("changeobjectentry", "<menu>0</menu><id>g1</id><data><visible>False</visible></data>")));
    // Here the group g is shown and the member's own setting hides it. The menu id 0 stood for the
    // menu now shown.
    EXPECT_FALSE(iconOfEntry("g1")->isVisibleTo(m_form->ClientArea));
}

TEST_F(EntryActions, ChangeObjectEntryOfAMenuNotShownOnlyChangesTheConfiguration)
{
    // e1 and x1 both use object o1, so this icon would be the one to move if the change were
    // applied by object instead of by entry.
    TTheIcon *o1 = iconOfEntry("e1");
    const QRect before = iconRect(o1);
    EXPECT_TRUE(act(action("changeobjectentry", "<menu>other</menu><id>x1</id><data><xpos>5</xpos></data>")));
    EXPECT_EQ(xml::ReadString(entryIn("other", "x1"), "xpos"), "5");
    EXPECT_EQ(iconOfEntry("e1"), o1);
    EXPECT_EQ(iconRect(o1), before);

    const struct
    {
        // Each of these leaves out an argument or names something that is not there or does not
        // fit. An empty data element counts as given, so the failures come from the other
        // arguments.
        QByteArray children;
    } failing[] = {
        {"<menu>main</menu><id>e1</id>"},
        {"<menu>nosuch</menu><id>e1</id><data/>"},
        {"<menu>main</menu><id>nosuch</id><data/>"},
        {"<menu/><id>e1</id><data/>"},
        {"<menu>main</menu><data/>"},
        {"<menu>main</menu><id>g</id><data/>"},  // not an object entry
        {"<menu>other</menu><id>e1</id><data/>"}, // another menu's entry
    };
    for (const auto &c : failing) {
        SCOPED_TRACE(c.children.constData());
        EXPECT_FALSE(act(action("changeobjectentry", c.children)));
        EXPECT_TRUE(lastStatus.contains(errLine("changeobjectentry")));
    }
}

TEST_F(EntryActions, AMenuWithoutAnIdNeverCountsAsTheOneShown)
{
    // Only one menu in the configuration has no id, so the loop ends with that one.
    xml::Node anonymous;
    for (xml::Node m : xml::Children(nodes().MenuList, "menu"))
        if (!xml::HasAttribute(m, "id"))
            anonymous = m;
    // Shown through its node, as there is no id to name it by.
    ASSERT_TRUE(m_form->ShowMenu(anonymous, false));
    TTheIcon *shown = iconOfEntry("n1");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(act(action("changeobjectentry", "<menu>0</menu><id>n1</id><data><xpos>5</xpos></data>")));
    EXPECT_EQ(xml::ReadString(entryIn("main", "n1"), "xpos"), QString());
    // The change did reach the menu that 0 stands for, and only its configuration.
    EXPECT_EQ(xml::ReadString(FindEntryById(anonymous, QStringLiteral("n1")), "xpos"), "5");
    // Same icon at the same place: the menu is on the screen, but having no id it is not taken for
    // the shown one, so nothing is rebuilt.
    EXPECT_EQ(iconOfEntry("n1"), shown);
    EXPECT_EQ(shown->VirtualXPos(), 100);
}

TEST_F(EntryActions, ChangingTheCurrentEntryFramesItAgain)
{
    ASSERT_EQ(currentEntryId(), "e1");
    // Neither xpos nor ypos is in the entry yet, so there is no value to calculate with, and the
    // division would be by zero as well.
    EXPECT_TRUE(act(action("calculateobjectentry",
                           "<menu>0</menu><id>0</id><data><xpos op=\"+\">50</xpos><ypos op=\"/\">0</ypos></data>")));
    // The entry had no placement of its own: the items count as failed,
    // which the action does not report.
    EXPECT_TRUE(act(action("changeobjectentry", "<menu>0</menu><id>0</id><data><xpos>400</xpos></data>")));
    // Now the entry has a value of its own to start from: 400 + 50 = 450.
    EXPECT_TRUE(act(action("calculateobjectentry", "<menu>0</menu><id>0</id><data><xpos op=\"+\">50</xpos></data>")));
    EXPECT_EQ(xml::ReadString(entryIn("main", "e1"), "xpos"), "450");
    EXPECT_EQ(iconOfEntry("e1")->VirtualXPos(), 450);
    // The rebuilt icon moved, so the frame has to be placed again; otherwise it would still
    // surround the old position at 100.
    EXPECT_EQ(frameRect().left(), 450);
    EXPECT_EQ(currentEntryId(), "e1");
}

TEST_F(EntryActions, SetEntryVisibleWritesAndShows)
{
    EXPECT_TRUE(act(action("setentryvisible", "<menu>main</menu><id>g</id><data>False</data>")));
    EXPECT_EQ(xml::ReadString(entryIn("main", "g"), "visible"), "False");
    // g1 is not changed itself; it disappears because its group does.
    EXPECT_FALSE(iconOfEntry("g1")->isVisibleTo(m_form->ClientArea));
    // Without data the entry is made visible.
    EXPECT_TRUE(act(action("setentryvisible", "<menu>main</menu><id>g</id>")));
    EXPECT_TRUE(iconOfEntry("g1")->isVisibleTo(m_form->ClientArea));
    EXPECT_FALSE(act(action("setentryvisible", "<menu>main</menu><id>nosuch</id>")));
    EXPECT_FALSE(act(action("setentryvisible", "<id>g</id>")));
}

TEST_F(EntryActions, CreateEntryAddsADynamicEntryShownWithTheNextShowing)
{
    EXPECT_TRUE(act(action("createentry",
                           "<menu>main</menu><type>object</type><newid>n1</newid>"
                           "<data id=\"x\" visible=\"no\"><ref>o1</ref><xpos>900</xpos></data>")));
    // Only the children of data are copied. Its attributes id and visible are dropped, and the new
    // entry gets its id and type from the arguments plus the dynamic mark that
    // deletedynamicentries looks for.
    EXPECT_EQ(entryXml(entryIn("main", "n1")),
              "<entry id=\"n1\" type=\"object\" dynamic=\"True\"><ref>o1</ref><xpos>900</xpos></entry>");
    // The id names the group that receives the new entry; without it the entry goes straight into
    // the menu.
    EXPECT_TRUE(act(action("createentry",
                           "<menu>main</menu><id>g</id><type>object</type><newid>n2</newid><data><ref>o2</ref></data>")));
    // An id that exists is not refused.
    EXPECT_TRUE(act(action("createentry",
                           "<menu>main</menu><type>object</type><newid>e1</newid><data><ref>o3</ref></data>")));
    // The entry is in the configuration, but no icon is made until the menu is shown again.
    EXPECT_FALSE(iconOfEntry("n1"));

    const QByteArray failing[] = {
        "<type>object</type><newid>n3</newid><data/>",
        "<menu>main</menu><newid>n3</newid><data/>",
        "<menu>main</menu><type>object</type><data/>",
        "<menu>main</menu><type>object</type><newid>n3</newid>",
        "<menu>nosuch</menu><type>object</type><newid>n3</newid><data/>",
        "<menu>main</menu><id>nosuch</id><type>object</type><newid>n3</newid><data/>",
    };
    for (const QByteArray &children : failing) {
        SCOPED_TRACE(children.constData());
        EXPECT_FALSE(act(action("createentry", children)));
    }
    EXPECT_FALSE(entryIn("main", "n3"));
    // New entries are added at the end of their parent: n2 follows g1 inside g, while n1 and the
    // second e1 come after h. The refused calls left nothing behind.
    EXPECT_EQ(entryIds("main"),
              (QStringList{"back", "e1", "e2", "e3", "g", "g/g1", "g/n2", "h", "h/h1", "n1", "e1"}));

    ASSERT_TRUE(show("main"));
    ASSERT_TRUE(iconOfEntry("n1"));
    EXPECT_EQ(iconOfEntry("n1")->VirtualXPos(), 900);
    EXPECT_TRUE(iconOfEntry("n2"));
}

TEST_F(EntryActions, SetEntryStartNamesTheStartMemberOfAGroup)
{
    EXPECT_TRUE(act(action("setentrystart", "<menu>main</menu><id>g</id><data>g1</data>")));
    EXPECT_EQ(xml::ReadString(entryIn("main", "g"), "start"), "g1");
    // e1 is an object entry and has no members to start with, so the action refuses it.
    EXPECT_FALSE(act(action("setentrystart", "<menu>main</menu><id>e1</id><data>g1</data>")));
    EXPECT_FALSE(act(action("setentrystart", "<menu>main</menu><id>g</id><data/>")));
    EXPECT_FALSE(act(action("setentrystart", "<menu>main</menu><id>nosuch</id><data>g1</data>")));
    // The refusal came before anything was written.
    EXPECT_FALSE(xml::Child(entryIn("main", "e1"), "start"));
}

TEST_F(EntryActions, DeletingTheCurrentEntryLeavesNothingCurrent)
{
    // Kept to check below that the same icon is still there after its entry has gone.
    TTheIcon *shown = iconOfEntry("e1");
    EXPECT_TRUE(act(action("deleteentry", "<menu>main</menu><id>0</id>")));
    EXPECT_FALSE(entryIn("main", "e1"));
    // The handle to the current entry must be released with the element, or it would point into a
    // removed part of the document.
    EXPECT_FALSE(nodes().CurrentEntry);
    EXPECT_FALSE(m_form->TheFrame->VisibleEx());
    // The icon stays until the menu is shown again.
    EXPECT_EQ(iconOfEntry("e1"), shown);

    // What reads the current entry now finds none.
    m_form->LayoutScreenObjects();
    // The id 0 means the current entry, so with none current these actions fail instead of acting
    // on the removed one.
    EXPECT_FALSE(act(action("setentryvisible", "<menu>0</menu><id>0</id>")));
    EXPECT_FALSE(act(action("changeobjectentry", "<menu>0</menu><id>0</id><data/>")));
    EXPECT_FALSE(act(action("setobjecttext", "<id>0</id><data>x</data>")));
    EXPECT_FALSE(act(action("deleteentry", "<menu>main</menu><id>e1</id>")));
    // Another entry still changes and is rebuilt; with nothing current there
    // is nothing to frame, which is no failure.
    EXPECT_TRUE(act(action("changeobjectentry", "<menu>main</menu><id>e2</id><data><xpos>20</xpos></data>")));
    EXPECT_EQ(iconOfEntry("e2")->VirtualXPos(), 20);
    EXPECT_FALSE(m_form->TheFrame->VisibleEx());

    // A group takes its members with it.
    ASSERT_TRUE(m_form->FrameEntry(entryIn("main", "g1")));
    EXPECT_TRUE(act(action("deleteentry", "<menu>main</menu><id>g</id>")));
    EXPECT_FALSE(nodes().CurrentEntry);
    EXPECT_FALSE(entryIn("main", "g1"));

    EXPECT_FALSE(act(action("deleteentry", "<menu>main</menu>")));
    EXPECT_FALSE(act(action("deleteentry", "<menu>nosuch</menu><id>e2</id>")));

    ASSERT_TRUE(show("main"));
    EXPECT_FALSE(iconOfEntry("e1"));
    // The menu still names e1 as its start. As that entry is gone, the first entry of the menu,
    // back, becomes current instead.
    EXPECT_EQ(currentEntryId(), "back");
}

TEST_F(EntryActions, DeleteDynamicEntriesRemovesDynamicGroupsWithTheirMembers)
{
    // Sets up both situations: a dynamic group dg with a dynamic member, and a dynamic entry dn
    // inside the configured group g.
    ASSERT_TRUE(act(action("createentry", "<menu>main</menu><type>group</type><newid>dg</newid><data/>")));
    ASSERT_TRUE(act(action("createentry",
                           "<menu>main</menu><id>dg</id><type>object</type><newid>dm</newid><data><ref>o1</ref></data>")));
    ASSERT_TRUE(act(action("createentry",
                           "<menu>main</menu><id>g</id><type>object</type><newid>dn</newid><data><ref>o2</ref></data>")));
    // A configured entry inside a dynamic group goes with its group.
    entryIn("main", "dg").append_child("entry").append_attribute("id") = "kept?";
    // The current entry lies inside dg, so it too must be released when the group goes.
    ASSERT_TRUE(m_form->FrameEntry(entryIn("main", "dm")));

    EXPECT_TRUE(act(action("deletedynamicentries", "<menu>main</menu>")));
    // dg is gone with all it held. From g only dn was taken, while the configured g1 stays.
    EXPECT_EQ(entryIds("main"), (QStringList{"back", "e1", "e2", "e3", "g", "g/g1", "h", "h/h1"}));
    EXPECT_FALSE(nodes().CurrentEntry);

    // A menu without dynamic entries is no failure; an unknown or missing menu is.
    EXPECT_TRUE(act(action("deletedynamicentries", "<menu>other</menu>")));
    EXPECT_FALSE(act(action("deletedynamicentries", "<menu>nosuch</menu>")));
    EXPECT_FALSE(act(action("deletedynamicentries")));
}

TEST_F(EntryActions, AListThatRemovesItsOwnEntryEndsTheEntrysLists)
{
    const QByteArray removeE3 =
        "<command type=\"internal\"><action>deleteentry</action><menu>main</menu><id>e3</id></command>";
    const QByteArray fail = "<command type=\"intdriver\"><driver>timer</driver><data><fail/></data></command>";
    const struct
    {
        QByteArray first;
        bool result;
    } cases[] = {
        // The next list of the entry does not run...
        {"<first>" + removeE3 + "</first>", true},
        // ...nor do its error lists.
        {"<first>" + removeE3 + fail + "</first>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.constData());
        // Each round starts from a freshly shown menu, so that the entry put back by the round
        // before has its icon again.
        show("main");
        xml::Node e3 = entryIn("main", "e3");
        ASSERT_TRUE(e3);
        xml::Document doc;
        // The wrapper element makes one document of the lists; its children are then copied one by
        // one into e3, after the reference that entry already has.
        const QByteArray lists =
            "<x>" + c.first + recordList("second", "second ran") + recordList("onerror", "error list ran") + "</x>";
        ASSERT_TRUE(xml::Parse(doc, lists.toStdString()));
        for (xml::Node list = xml::Root(doc).first_child(); list; list = list.next_sibling())
            e3.append_copy(list);

        // Only what the run below writes may count, not what showing the menu may have recorded.
        menuRecord().clear();
        // In the second case fail stands behind the removal and still makes the result false: the
        // running list goes on to its end, and only the lists after it are dropped.
        EXPECT_EQ(m_form->RunOnMultiListWithVars(e3, {"first", "second"}, true, {}, {}, false), c.result);
        EXPECT_FALSE(entryIn("main", "e3"));
        EXPECT_TRUE(menuRecord().isEmpty()) << menuRecord().join(QLatin1Char('\n')).toStdString();
        // The next case works on an entry of the same id.
        menu("main").append_copy(Node(entryOf("e3", "o3")).node());
    }
}

TEST(ConfigReferences, ReleasesEveryHandleIntoTheRemovedSubtreeOnly)
{
    xml::Document doc;
    ASSERT_TRUE(xml::Parse(doc, "<c><a><b><d/></b></a><e/></c>"));
    const xml::Node root = xml::Root(doc);
    const xml::Node a = xml::Child(root, "a");
    const xml::Node d = xml::Child(xml::Child(a, "b"), "d");
    // d lies two levels below root, so the test covers any depth and not just direct children. A
    // node counts as within itself, a sibling does not, and nothing is within an empty node.
    EXPECT_TRUE(IsNodeWithin(root, d));
    EXPECT_TRUE(IsNodeWithin(a, a));
    EXPECT_FALSE(IsNodeWithin(a, xml::Child(root, "e")));
    EXPECT_FALSE(IsNodeWithin(xml::Node(), d));
}
