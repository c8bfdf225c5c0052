// Objects, menus and entries found by id while the configuration changes
// under the lookups: what a lookup found before must never be answered from
// memory once the element was created, deleted, renamed or replaced.
#include "main/actionfixture.h"
#include "menufixture.h"

#include "core/main/menus/menunodes.h"

#include <functional>
#include <utility>
#include <vector>

using namespace korvel;
using namespace korvel::test;

namespace {

// The arguments go into the markup unescaped, so they must already be valid XML text in UTF-8.
// `extra` lands beside `<ref>` and carries further children such as `<next>` or `<visible>`.
QByteArray entry(const QByteArray &id, const QByteArray &ref, const QByteArray &extra = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + extra + "</entry>";
}

// `children` become siblings of `<action>`, so a caller writes its own `<data>` wrapper where the
// command needs one.
QByteArray internal(const QByteArray &action, const QByteArray &children)
{
    return "<command type=\"internal\"><action>" + action + "</action>" + children + "</command>";
}

class ConfigLookupTest : public MenuFormTest
{
protected:
    bool run(const QByteArray &command)
    {
        xml::Document doc;
        xml::Parse(doc, command.toStdString());
        QStringList fromStr;
        QStringList toStr;
        // The command runs blocking and gets empty variable lists that live for this call only, so
        // one step of a test cannot hand local variables to the next.
        return m_form->HandleCmd(xml::Root(doc), true, fromStr, toStr, false);
    }
    // The `xpos` of the object found, which tells objects of equal ids
    // apart; "none" when nothing is found.
    QString objectMark(const char *id)
    {
        const xml::Node object = FindObjectById(nodes().ObjectList, QString::fromUtf8(id));
        return object ? xml::ReadString(object, "xpos") : QStringLiteral("none");
    }
    bool isMenu(xml::Node node) { return IsMenuOfList(nodes().MenuList, node); }
    // Where `next` leads from the entry: "<id>/<ref>", "" for no move.
    QString next(const char *from)
    {
        int linkIndex = -1;
        // The start entry is searched in the current menu, so the menu under test must be on
        // screen before this is called.
        const xml::Node start = FindEntryById(nodes().CurrentMenu, QString::fromUtf8(from));
        EXPECT_TRUE(start) << from;
        const xml::Node found = m_form->FindNeighbourEntry(QStringLiteral("next"), start, linkIndex);
        return found ? xml::AttributeText(found, "id") + QLatin1Char('/') + xml::ReadString(found, "ref")
                     : QString();
    }
};

} // namespace

TEST_F(ConfigLookupTest, ObjectsAreFoundAsTheObjectListChanges)
{
    // The second argument of `menuObject` comes back as `xpos` and serves as the mark. "Dup" and
    // "dup" are equal ids when case is ignored, so only the marks 2 and 3 show which of the two a
    // lookup returned.
    const QByteArray objects = menuObject("o1", 1, 0) + menuObject("Dup", 2, 0)
                               + menuObject("dup", 3, 0) + menuObject("o2", 4, 0);
    ASSERT_TRUE(launch(menuConfiguration(objects, "<menu id=\"m\">" + entry("e1", "o1") + "</menu>", "m")));

    struct Step
    {
        const char *what;
        std::function<void()> change;
        std::vector<std::pair<const char *, const char *>> expected;
    };
    // The steps share one configuration and build on each other, so their order matters. Deleting
    // `dup` removes the first match, mark 2, and leaves mark 3. `o1` goes from 1 to none, then to
    // 6 when it is made again and to 7 when it is changed.
    const std::vector<Step> steps = {
        {"as launched", [] {}, {{"O1", "1"}, {"DUP", "2"}, {"o2", "4"}, {"new", "none"}}},
        {"an object created",
         [&] { EXPECT_TRUE(run(internal("createobject", "<id>New</id><data><xpos>5</xpos></data>"))); },
         {{"new", "5"}, {"o1", "1"}}},
        {"the first of two equal ids deleted",
         [&] { EXPECT_TRUE(run(internal("deleteobject", "<id>dup</id>"))); },
         {{"DUP", "3"}, {"o2", "4"}}},
        {"an object deleted",
         [&] { EXPECT_TRUE(run(internal("deleteobject", "<id>o1</id>"))); },
         {{"o1", "none"}, {"new", "5"}}},
        {"an object renamed",
         [&] { xml::SetAttribute(FindObjectById(nodes().ObjectList, QStringLiteral("o2")), "id", "moved"); },
         {{"o2", "none"}, {"MOVED", "4"}}},
        {"a deleted id made again",
         [&] { EXPECT_TRUE(run(internal("createobject", "<id>o1</id><data><xpos>6</xpos></data>"))); },
         {{"o1", "6"}}},
        {"an object emptied and changed",
         [&] {
             // The object is emptied before the new data goes in, so position and size are all
             // given again.
             EXPECT_TRUE(run(internal("changeobject", "<id>o1</id><clear>True</clear>"
                                                      "<data><xpos>7</xpos><ypos>0</ypos><xwidth>100</xwidth>"
                                                      "<ywidth>100</ywidth></data>")));
         },
         {{"o1", "7"}, {"moved", "4"}}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // The change comes between two rounds of lookups. The round before it has already asked
        // for some of the same ids, which gives a remembered answer the chance to be wrong here.
        step.change();
        for (const auto &[id, mark] : step.expected)
            EXPECT_EQ(objectMark(id), QString::fromUtf8(mark)) << id;
    }
}

TEST_F(ConfigLookupTest, IdsBeyondAsciiCompareIgnoringCase)
{
    // The escapes are the UTF-8 bytes of a capital and a small o with umlaut, so the two ids
    // differ only in the case of a letter outside ASCII. A hex escape swallows every hex digit
    // after it; the letter that follows must therefore not be one of a to f.
    const QByteArray objects = menuObject("o1", 1, 0) + menuObject("\xc3\x96lbild", 2, 0)
                               + menuObject("\xc3\xb6lbild", 3, 0);
    // Each move passes a hidden entry, so that its second step looks up
    // the menu's entries as a long run of hidden entries does.
    const QByteArray hidden = "<visible>False</visible>";
    // The links are written in another case than the ids they name. From `e1` the move goes over
    // hidden `h1` to the third entry, and from there over hidden `h2` back to `e1`, whose link
    // says `E1`.
    const QByteArray menu = "<menu id=\"m\">" + entry("e1", "o1", "<next>h1</next>")
                            + entry("h1", "o1", hidden + "<next>\xc3\xa4X</next>")
                            + entry("\xc3\x84x", "\xc3\xb6LBILD", "<next>h2</next>")
                            + entry("h2", "o1", hidden + "<next>E1</next>") + "</menu>";
    ASSERT_TRUE(launch(menuConfiguration(objects, menu, "m")));
    EXPECT_EQ(objectMark("o1"), "1");
    // Both umlaut objects match this spelling, and the first in the list wins, hence 2 and not 3.
    EXPECT_EQ(objectMark("\xc3\xb6LBILD"), "2");
    // The result shows the id as the entry itself spells it, not as the link does.
    EXPECT_EQ(next("e1"), QString::fromUtf8("\xc3\x84x/\xc3\xb6LBILD"));
    EXPECT_EQ(next("\xc3\x84x"), "e1/o1");
}

TEST_F(ConfigLookupTest, MenusAreKnownAsTheyComeAndGo)
{
    // Leaving `a` deletes `b`: a request for `b` made from `a` fails, and
    // `a` stays on screen.
    const QByteArray menus =
        "<menu id=\"a\"><onmenuexit><command type=\"internal\"><action>deletemenu</action>"
        "<data>b</data></command></onmenuexit>" + entry("a1", "o1") + "</menu>"
        "<menu id=\"b\">" + entry("b1", "o1") + "<menu id=\"inner\"/></menu>"
        "<menu id=\"c\">" + entry("c1", "o1") + "</menu>";
    // The start menu is `c`, so that `a` can be entered and then left by the test itself.
    ASSERT_TRUE(launch(menuConfiguration(menuObject("o1", 0, 0), menus, "c")));
    // The handles are taken while all the menus exist, because the checks after the deletion need
    // the old values to compare.
    const xml::Node a = menu("a");
    const xml::Node b = menu("b");
    const xml::Node inner = xml::Child(b, "menu");
    EXPECT_TRUE(isMenu(a));
    EXPECT_TRUE(isMenu(b));
    EXPECT_TRUE(isMenu(inner));
    // A node inside a menu of the list is not itself a menu.
    EXPECT_FALSE(isMenu(xml::Child(a, "entry")));

    ASSERT_TRUE(show("a"));
    EXPECT_FALSE(run(internal("gotomenu", "<data>b</data>")));
    EXPECT_EQ(currentMenuId(), "a");
    EXPECT_FALSE(menu("b"));
    // Handles of the deleted menu and of the menu inside it are compared,
    // never read.
    EXPECT_FALSE(isMenu(b));
    // Deleting a menu must also forget the menus nested in it, although the command named only
    // `b`.
    EXPECT_FALSE(isMenu(inner));
    EXPECT_TRUE(isMenu(a));

    EXPECT_TRUE(run(internal("createmenu", "<id>made</id><derivedfrom>c</derivedfrom>")));
    const xml::Node made = menu("made");
    EXPECT_TRUE(isMenu(made));
    EXPECT_TRUE(run(internal("gotomenu", "<data>made</data>")));
    EXPECT_EQ(currentMenuId(), "made");
    // `made` is left before it is deleted, so this deletion does not concern the menu on screen.
    EXPECT_TRUE(run(internal("gotomenu", "<data>c</data>")));
    EXPECT_TRUE(run(internal("deletemenu", "<data>made</data>")));
    EXPECT_FALSE(isMenu(made));
    EXPECT_FALSE(run(internal("gotomenu", "<data>made</data>")));
}

TEST_F(ConfigLookupTest, MovesPastHiddenEntriesFollowTheMenuAsItChanges)
{
    // A run of hidden entries, then two entries of the same id: the first in
    // document order (inside a group) is the one a link names.
    const QByteArray objects = menuObject("oa", 0, 0) + menuObject("ob", 200, 0)
                               + menuObject("oc", 400, 0) + menuObject("od", 600, 0);
    const QByteArray hidden = "<visible>False</visible>";
    // The links run e0, h1, h2, dupe, last and back to e0. With h1 and h2 hidden, a move from e0
    // stops at the `dupe` inside the group, which shows `ob`.
    const QByteArray menus =
        "<menu id=\"m\"><start>e0</start>" + entry("e0", "oa", "<next>h1</next>")
        + entry("h1", "oa", hidden + "<next>H2</next>") + entry("h2", "oa", hidden + "<next>dupe</next>")
        + "<entry type=\"group\" id=\"g\">" + entry("dupe", "ob", "<next>last</next>") + "</entry>"
        + entry("dupe", "oc", "<next>e0</next>") + entry("last", "od", "<next>e0</next>") + "</menu>";
    ASSERT_TRUE(launch(menuConfiguration(objects, menus, "m")));

    struct Step
    {
        const char *what;
        QByteArray command;
        const char *expected;
    };
    // Each step starts from the state the one before left. Hiding the first `dupe` makes the move
    // follow that entry's own link to `last`, not try the second `dupe`. Once the first is
    // deleted, the second answers with `oc`. The new `h3` changes nothing yet, since no link names
    // it.
    const Step steps[] = {
        {"as launched", {}, "dupe/ob"},
        {"the first of the equal ids hidden",
         internal("setentryvisible", "<menu>m</menu><id>dupe</id><data>False</data>"), "last/od"},
        {"a hidden entry shown", internal("setentryvisible", "<menu>m</menu><id>h2</id><data>True</data>"), "h2/oa"},
        {"it is hidden again", internal("setentryvisible", "<menu>m</menu><id>h2</id><data>False</data>"), "last/od"},
        {"the first of the equal ids deleted", internal("deleteentry", "<menu>m</menu><id>dupe</id>"),
         "dupe/oc"},
        {"a link target made", internal("createentry", "<menu>m</menu><type>object</type><newid>h3</newid>"
                                                       "<data><ref>od</ref></data>"),
         "dupe/oc"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // An empty command stands for the state as launched.
        if (!step.command.isEmpty()) {
            EXPECT_TRUE(run(step.command));
        }
        EXPECT_EQ(next("e0"), QLatin1String(step.expected));
    }
    // A link renamed to the entry made at run time reaches it.
    xml::WriteString(findEntry("h2"), "next", QStringLiteral("H3"));
    EXPECT_EQ(next("e0"), "h3/od");
}

// A configuration launched anew is looked up afresh: nothing learnt from the
// one before answers (its elements are freed).
using ReplacedConfigurationTest = ActionTest;

TEST_F(ReplacedConfigurationTest, ObjectsAndMenusComeFromTheNewConfiguration)
{
    launch();
    // This lookup succeeds in the first configuration, so there is an earlier answer that the
    // second one must not repeat.
    ASSERT_TRUE(FindObjectById(form->ConfigNodes->ObjectList, QStringLiteral("o1")));

    // `only` marks the second configuration as the one in place. `o1` stands second in its list
    // and has the position 9, which the final check looks for.
    const QByteArray second =
        "<configuration><user_profile><screen><invisible>True</invisible></screen><driversettings/>"
        "</user_profile><objectlist><object id=\"only\"/><object id=\"o1\"><xpos>9</xpos><ypos>0</ypos>"
        "<xwidth>10</xwidth><ywidth>10</ywidth></object></objectlist><menulist><start>m1</start>"
        "<menu id=\"m1\"><entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
        "<fromto><which>B</which></fromto></configuration>";
    const QString file = m_dir.write(QStringLiteral("second.qcfg"), second);
    push("<command type=\"internal\"><action>loadconfig</action><path type=\"absolute\">" + file.toUtf8()
         + "</path></command>");
    QString mark;
    ASSERT_TRUE(runLoopUntil([&] {
        // The condition is asked repeatedly while the configuration is being replaced, so the
        // nodes may be null at that moment and are tested before the list is read.
        if (!form->ConfigNodes || !FindObjectById(form->ConfigNodes->ObjectList, QStringLiteral("only")))
            return false;
        // The text is copied out here, where the new list is known to be present, so the check
        // after the loop touches no node.
        mark = xml::ReadString(FindObjectById(form->ConfigNodes->ObjectList, QStringLiteral("O1")), "xpos");
        return true;
    }));
    EXPECT_EQ(mark, "9");
}
