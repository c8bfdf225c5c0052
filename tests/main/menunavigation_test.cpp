// Where the highlight goes: the neighbour search along the entries' links
// and the start entry of a shown menu.
#include "menufixture.h"

using namespace korvel;
using namespace korvel::test;

namespace {

QByteArray entry(const QByteArray &id, const QByteArray &ref, const QByteArray &links = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + links + "</entry>";
}

QByteArray hidden(const QByteArray &id, const QByteArray &ref, const QByteArray &links = {})
{
    return entry(id, ref, "<visible>False</visible>" + links);
}

QByteArray objects()
{
    return menuObject("oa", 0, 0) + menuObject("ob", 200, 0) + menuObject("oc", 400, 0)
           + menuObject("od", 600, 0) + menuObject("odis", 800, 0, 100, 100,
                                                    "<fireenable>False</fireenable>");
}

// Link graphs, one menu each where the number of screen objects matters.
QByteArray navigationMenus()
{
    const QByteArray nav =
        "<menu id=\"nav\"><start>a</start>"
        + entry("a", "oa", "<right>b</right><down>h1</down><up>lbl</up><next>g</next>")
        + entry("b", "ob", "<right>c</right><down>dis</down>")
        + entry("c", "oc", "<up>gdis</up><left>nowhere</left>")
        + hidden("h1", "oa", "<down>b</down>")
        + entry("dis", "odis", "<down>c</down>")
        + "<entry type=\"group\" id=\"gdis\"><fireenable>False</fireenable><up>a</up>"
        + entry("gm", "od") + "</entry>"
        + "<entry type=\"label\" id=\"lbl\"/>"
        + "<entry type=\"group\" id=\"g\"><right>m2</right>"
          "<entry type=\"group\" id=\"inner\">" + entry("m2", "od", "<next>a</next>") + "</entry></entry>"
        // A ring whose only selectable entry is r1.
        + entry("r1", "oa", "<next>r2</next>") + hidden("r2", "ob", "<next>r3</next>")
        + entry("r3", "odis", "<next>r1</next>")
        // A ring without any selectable entry.
        + hidden("x1", "oa", "<next>x2</next>") + hidden("x2", "ob", "<next>x1</next>")
        + "</menu>";
    // Two screen objects: a move may take two steps, not more. Entries whose
    // object does not exist build nothing and cannot be selected.
    const QByteArray budget =
        "<menu id=\"budget\"><start>s</start>"
        + entry("s", "oa", "<right>n1</right><down>k1</down>")
        + entry("n1", "missing", "<right>z</right>")
        + entry("k1", "missing", "<down>k2</down>") + entry("k2", "missing", "<down>k3</down>")
        + entry("k3", "missing", "<down>z</down>") + entry("z", "ob") + "</menu>";
    return nav + budget;
}

// Menus whose start entry cannot be selected: the highlight goes to its
// first selectable neighbour in the order next, right, down, left, up.
QByteArray startMenus()
{
    const QByteArray neighbours = entry("A", "oa") + entry("B", "ob") + entry("C", "oc")
                                  + entry("D", "od") + entry("E", "oa");
    const auto menu = [&](const QByteArray &id, const QByteArray &start, const QByteArray &first) {
        return "<menu id=\"" + id + "\"><start>" + start + "</start>" + first + neighbours
               + "</menu>";
    };
    return menu("fnext", "s", hidden("s", "oa", "<up>E</up><right>B</right><next>A</next>"))
           + menu("fright", "s", hidden("s", "oa", "<down>C</down><right>B</right>"))
           + menu("fdown", "s", hidden("s", "oa", "<left>D</left><down>C</down><next>s</next>"))
           + menu("fleft", "s", hidden("s", "oa", "<up>E</up><left>D</left>"))
           + menu("fup", "s", hidden("s", "oa", "<up>E</up>"))
           + menu("fnone", "s", hidden("s", "oa", "<right>x</right>"))
           + menu("fmissing", "nope", entry("p", "ob"))
           + menu("fmissinghidden", "nope", hidden("p", "ob", "<next>C</next>"))
           + menu("fnested", "deep",
                  "<entry type=\"group\" id=\"grp\">"
                  "<entry type=\"group\" id=\"grp2\">" + entry("deep", "oc") + "</entry></entry>")
           + menu("fdisabled", "s", entry("s", "odis", "<next>D</next>"));
}

class MenuNavigationTest : public MenuFormTest
{
protected:
    void SetUp() override
    {
        MenuFormTest::SetUp();
        ASSERT_TRUE(launch(menuConfiguration(objects(), navigationMenus() + startMenus(), "nav")));
    }

    QString neighbour(const char *from, const QString &direction)
    {
        int linkIndex = -1;
        const xml::Node start = findEntry(from);
        EXPECT_TRUE(start) << from;
        return xml::AttributeText(m_form->FindNeighbourEntry(direction, start, linkIndex), "id");
    }
};

} // namespace

TEST_F(MenuNavigationTest, MovesFollowTheLinksPastEntriesThatCannotBeSelected)
{
    struct Case
    {
        const char *from;
        const char *direction;
        const char *expected; // "" : no move
    };
    const Case cases[] = {
        {"a", "right", "b"},      // a plain link
        {"b", "right", "c"},
        {"c", "right", ""},       // the end of a chain
        {"a", "RIGHT", "b"},      // link names ignore case
        {"a", "down", "b"},       // past a hidden entry, two steps in one move
        {"b", "down", "c"},       // past an entry whose object cannot fire
        {"c", "up", "a"},         // past a group that cannot fire
        {"a", "up", "lbl"},       // an entry of another type counts as selectable
        {"a", "next", "g"},       // a group that can fire
        {"g", "right", "m2"},     // a member at any depth of the menu
        {"c", "left", ""},        // a link to an id that no entry has
        {"a", "left", ""},        // no link
        {"a", "", ""},            // no direction
        {"r1", "next", ""},       // a ring whose only selectable entry is the start
        {"x1", "next", ""},       // a ring without any selectable entry ends
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.direction);
        EXPECT_EQ(neighbour(c.from, QString::fromLatin1(c.direction)), QLatin1String(c.expected));
    }
}

TEST_F(MenuNavigationTest, AMoveTakesAtMostAsManyStepsAsThereAreScreenObjects)
{
    ASSERT_TRUE(show("budget"));
    // Two icons: two steps reach z, four do not.
    EXPECT_EQ(neighbour("s", QStringLiteral("right")), "z");
    EXPECT_EQ(neighbour("s", QStringLiteral("down")), "");
}

TEST_F(MenuNavigationTest, ANonSelectableStartEntryHandsTheHighlightOnInAFixedOrder)
{
    struct Case
    {
        const char *menu;
        const char *focused;
    };
    const Case cases[] = {
        {"fnext", "A"},  {"fright", "B"}, {"fdown", "C"},
        {"fleft", "D"},  {"fup", "E"},
        {"fnone", "s"},           // nothing selectable: framed anyway
        {"fmissing", "p"},        // start names no entry: the first direct entry
        {"fmissinghidden", "C"},  // ... and from there the fall-back order
        {"fnested", "deep"},      // a start entry at any depth
        {"fdisabled", "D"},       // an entry whose object cannot fire
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.menu);
        EXPECT_TRUE(show(c.menu));
        EXPECT_EQ(currentMenuId(), QLatin1String(c.menu));
        EXPECT_EQ(currentEntryId(), QLatin1String(c.focused));
    }
}

TEST_F(MenuNavigationTest, SelectionFollowsVisibilityAndFireEnable)
{
    struct Case
    {
        const char *id;
        bool selectable;
    };
    const Case cases[] = {{"a", true},   {"h1", false},  {"dis", false}, {"gdis", false},
                          {"lbl", true}, {"g", true},    {"m2", true},   {"x1", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(m_form->IsEntrySelectable(findEntry(c.id)), c.selectable);
    }
    EXPECT_FALSE(m_form->IsEntrySelectable(xml::Node()));

    // Fire-enable written at run time changes the way through the menu.
    ASSERT_TRUE(m_form->SetFireEnable(findEntry("b"), false));
    EXPECT_FALSE(m_form->IsEntrySelectable(findEntry("b")));
    EXPECT_EQ(neighbour("a", QStringLiteral("right")), "c");
    ASSERT_TRUE(m_form->SetEntryVisible(findEntry("h1"), true, false));
    EXPECT_EQ(neighbour("a", QStringLiteral("down")), "h1");
}
