// What the menu model tells about the current entry and menus, and the
// operations that write object texts, fire-enable and the fire state.
#include "menufixture.h"

#include "core/common/colors.h"
#include "core/common/resstring.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

using namespace korvel;
using namespace korvel::test;

namespace {

// Each object differs in just the elements that the alt, text and fire checks read. "nested" sits
// inside a group, so it is in the object list without being a direct child of it, which separates
// lookups at any depth from those limited to direct children.
QByteArray objects()
{
    return menuObject("withalt", 0, 0, 100, 100,
                      "<alt>object alt</alt><text><content>object text</content></text>")
           + menuObject("textonly", 200, 0, 100, 100, "<text><content>just text</content></text>")
           + menuObject("bare", 400, 0)
           + menuObject("firing", 600, 0, 100, 100, "<fire/>")
           + menuObject("mute", 800, 0, 100, 100, "<fireenable>False</fireenable><fireup/>")
           + "<group><object id=\"nested\"><alt>nested alt</alt></object></group>";
}

// The ref names the object behind the entry. Whatever is passed as extra lands inside the entry
// itself, which is how e1 gets an alt of its own while e2, on the same object, has none.
QByteArray entry(const QByteArray &id, const QByteArray &ref, const QByteArray &extra = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + extra + "</entry>";
}

// The order matters: "plain" must stay ahead of "deep", since both carry a room that matches
// kitchen and the variable search is expected to return the earlier one. "plain" also has no
// bgcolor, so it takes the colour of the screen.
QByteArray menus()
{
    return "<menu id=\"main\"><start>e1</start><bgcolor>#102030</bgcolor>"
           + entry("e1", "withalt", "<alt>entry alt</alt>") + entry("e2", "withalt")
           + entry("e3", "textonly") + entry("e4", "bare") + entry("e5", "nested")
           + entry("e6", "firing") + entry("e7", "mute")
           + "<entry type=\"group\" id=\"grp\">" + entry("gm", "bare") + "</entry>"
           + "</menu>"
           "<menu id=\"plain\"><fromto><room>Kitchen</room></fromto>" + entry("p1", "bare") + "</menu>"
           "<menu id=\"badcolour\"><bgcolor>#12zz56</bgcolor>" + entry("b1", "bare") + "</menu>"
           "<menu id=\"seethrough\"><bgcolor>clear</bgcolor>" + entry("c1", "bare") + "</menu>"
           "<somewhere><menu id=\"deep\"><fromto><room>kitchen</room><floor>2</floor></fromto>"
           + entry("d1", "bare") + "</menu></somewhere>"
           "<menu id=\"novars\"><fromto/>" + entry("n1", "bare") + "</menu>";
}

class MenuInfoTest : public MenuFormTest
{
protected:
    void SetUp() override
    {
        MenuFormTest::SetUp();
        // The base SetUp has to run first because it creates the form that launch uses. A failed
        // launch is fatal here, so the test body is then skipped. Red is the screen colour that
        // menus without their own fall back to.
        ASSERT_TRUE(launch(menuConfiguration(objects(), menus(), "main", "<bgcolor>red</bgcolor>")));
    }
    // GetAlt takes no argument and reads the current entry, so the helper points CurrentEntry at
    // the wanted one first. It stays there after the call.
    QString altOf(const char *id)
    {
        nodes().CurrentEntry = findEntry(id);
        return m_form->GetAlt();
    }
    // Takes the id of an object, not of an entry. The index found is passed straight on, so the
    // object needs an icon in the shown menu.
    TTheIcon *iconOf(const char *objectId)
    {
        return m_form->IconList->Items(m_form->IconList->SearchItemID(QString::fromLatin1(objectId)));
    }
};

} // namespace

TEST_F(MenuInfoTest, AltTextFallsBackFromEntryToObjectToItsTextToTheEntryId)
{
    struct Case
    {
        const char *entry;
        const char *alt;
    };
    // e1 and e2 share the object "withalt": e1 answers with its own alt, e2 with the object's. The
    // object of e3 has only a text, that of e4 neither, so e4 ends at its id, as does the group,
    // which has no ref.
    const Case cases[] = {
        {"e1", "entry alt"},   {"e2", "object alt"}, {"e3", "just text"},
        {"e4", "e4"},          {"e5", "nested alt"},  // objects at any depth of the list
        {"grp", "grp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(altOf(c.entry), QString::fromLatin1(c.alt));
    }
    // Without a current entry there is no id to fall back on, so the result is empty.
    nodes().CurrentEntry = xml::Node();
    EXPECT_EQ(m_form->GetAlt(), "");
}

TEST_F(MenuInfoTest, MenuColourComesFromTheMenuElseTheScreen)
{
    EXPECT_EQ(m_form->GetEntryBgColor(menu("main")), RgbToColor(0x102030));
    EXPECT_EQ(m_form->GetEntryBgColor(menu("plain")), RgbToColor(0xFF0000));
    // The screen colour replaces a missing bgcolor only. A malformed one gives kNoColor, not the
    // red of the screen.
    EXPECT_EQ(m_form->GetEntryBgColor(menu("badcolour")), kNoColor);
    // Showing the menu colours the window.
    EXPECT_EQ(m_form->ClientArea->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    EXPECT_TRUE(show("plain"));
    EXPECT_EQ(m_form->ClientArea->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_TRUE(show("badcolour")) << "a malformed colour does not break off the showing";
    // A see-through menu is taken as changebgcolor takes it.
    EXPECT_TRUE(show("seethrough"));
    EXPECT_EQ(m_form->Color(), kClearColor);
    EXPECT_EQ(m_form->ClientArea->palette().color(QPalette::Window).alpha(), 0);
}

TEST_F(MenuInfoTest, MenusAreFoundByAVariableAtAnyDepth)
{
    struct Case
    {
        const char *name;
        const char *value;
        const char *menu; // "" : none
    };
    // For floor with an empty value, "main" is passed over because it has no fromto at all, while
    // "plain" has one without a floor and matches. An empty variable name finds nothing.
    const Case cases[] = {
        {"room", "KITCHEN", "plain"}, // first in document order, ignoring case
        {"floor", "2", "deep"},       // below another element
        {"floor", "", "plain"},       // a fromto without the variable reads empty
        {"floor", "3", ""},
        {"", "x", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        EXPECT_EQ(xml::AttributeText(m_form->FindMenuByValue(QString::fromLatin1(c.name),
                                                             QString::fromLatin1(c.value)),
                                     "id"),
                  QString::fromLatin1(c.menu));
    }
}

TEST_F(MenuInfoTest, ObjectTextsAreStoredAndShownAtOnce)
{
    // The id "0" below means the object of the current entry, so the test relies on e1, and
    // through it "withalt", being current after the launch.
    ASSERT_EQ(currentEntryId(), "e1");
    EXPECT_TRUE(m_form->SetObjectText(QStringLiteral("0"), QStringLiteral("changed")));
    const xml::Node withAlt = FindObjectById(nodes().ObjectList, QStringLiteral("withalt"));
    EXPECT_EQ(xml::ReadString(xml::Child(withAlt, "text"), "content"), "changed");
    EXPECT_EQ(iconOf("withalt")->IconText(), "changed");

    // An object without a text gets one.
    EXPECT_TRUE(m_form->SetObjectText(QStringLiteral("BARE"), QStringLiteral("new")));
    // The text was set under the id BARE, so finding it in "bare" shows that object ids match
    // without regard to case.
    EXPECT_EQ(xml::ReadString(xml::Child(FindObjectById(nodes().ObjectList, "bare"), "text"), "content"),
              "new");

    // The text survives the next showing of the menu.
    EXPECT_TRUE(show("main"));
    EXPECT_EQ(iconOf("withalt")->IconText(), "changed");

    EXPECT_FALSE(m_form->SetObjectText(QString(), QStringLiteral("x")));
    EXPECT_FALSE(m_form->SetObjectText(QStringLiteral("nosuch"), QStringLiteral("x")));
    EXPECT_FALSE(m_form->SetObjectText(QStringLiteral("nested"), QStringLiteral("x")))
        << "only direct children of the object list";
    // Framing the group moves the current entry off e1, so the same "0" that worked above no
    // longer leads to an object.
    ASSERT_TRUE(m_form->FrameEntry(findEntry("grp")));
    EXPECT_FALSE(m_form->SetObjectText(QStringLiteral("0"), QStringLiteral("x")))
        << "the current entry is a group";
}

TEST_F(MenuInfoTest, FireEnableAndFireLists)
{
    const xml::Node firing = FindObjectById(nodes().ObjectList, "firing");
    const xml::Node mute = FindObjectById(nodes().ObjectList, "mute");
    // An object needs both a fire list and permission to fire. An empty fire element is enough as
    // a list, while "mute" has a fireup but is disabled.
    EXPECT_TRUE(m_form->HasFireLists(firing));
    EXPECT_FALSE(m_form->HasFireLists(mute)) << "cannot fire";
    EXPECT_FALSE(m_form->HasFireLists(FindObjectById(nodes().ObjectList, "bare")));
    EXPECT_FALSE(m_form->HasFireLists(xml::Node()));

    // The value goes to the object that e7 refers to, so the node of "mute" fetched earlier sees
    // the change.
    EXPECT_TRUE(m_form->SetFireEnable(findEntry("e7"), true));
    EXPECT_TRUE(m_form->HasFireLists(mute));
    EXPECT_TRUE(m_form->SetFireEnable(findEntry("grp"), false));
    // The default for reading is true, so false can only come from a value that was really
    // written, here to the group and to "bare", the object of its member gm.
    EXPECT_FALSE(xml::ReadBool(findEntry("grp"), "fireenable", true));
    EXPECT_FALSE(xml::ReadBool(FindObjectById(nodes().ObjectList, "bare"), "fireenable", true))
        << "a group passes the value to its members' objects";
    EXPECT_FALSE(m_form->SetFireEnable(findEntry("e5"), false)) << "no such direct object";
    EXPECT_TRUE(m_form->SetObjectStateImages(firing, oSUnkn));
    EXPECT_TRUE(m_form->SetObjectStateImages(firing, osHigh));
    EXPECT_FALSE(m_form->SetObjectStateImages(xml::Node(), osHigh));
}

TEST_F(MenuInfoTest, EachChangeOfTheFireStateIsBroadcastOnce)
{
    // The launch has already shown a menu, so the record is emptied to leave only what follows.
    menuRecord().clear();
    m_form->SetEntered(true);
    // Repeating a state must add nothing: four calls make two changes, hence two records.
    m_form->SetEntered(true);
    EXPECT_TRUE(m_form->Entered());
    m_form->SetEntered(false);
    m_form->SetEntered(false);
    EXPECT_EQ(menuRecord(), (QStringList{"fire:enter", "fire:exit"}));
}
