// The variable actions through the command engine: saving the global
// variables, the variables of menus, new ids and string-table texts.
#include "main/actionfixture.h"

#include "core/config/nodehelpers.h"

#include <QRegularExpression>

using namespace korvel;

namespace {

// Sends the variable actions as command XML through a launched configuration and checks where the
// values end up: in the variables that var() reads, in the `fromto` tables of the configuration
// root and of single menus, or as answers in the command queue. The launch seeds one global of the
// configuration, `keep`, and one string, `greeting`. Tests that write into the tree finish by
// turning it into text and parsing it again, since a badly escaped value or an impossible element
// name shows up only there.
class VariableActions : public test::ActionTest
{
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        launchWithMenus("<fromto><keep>k</keep></fromto>"
                        "<stringlist><greeting>Hello &amp; bye</greeting></stringlist>");
    }

    // The configuration as text still reads back as XML.
    void expectConfigurationReadable()
    {
        // Parses into a separate document, so the live tree under root() stays as it was. The
        // parser's message goes into the failure text.
        xml::Document copy;
        std::string error;
        EXPECT_TRUE(xml::Parse(copy, xml::ToXml(root()), &error)) << error;
    }
};

} // namespace

TEST_F(VariableActions, SaveGlobalVarsWritesThemIntoTheConfiguration)
{
    // The escaped text is decoded once on the way in, so `3 &lt; 4` is held as `3 < 4`. Saving has
    // to escape it again, or the check at the end of this test cannot parse the result.
    ASSERT_TRUE(runAction("setvar", "<id>level</id><data>3 &lt; 4</data><global>True</global>"));
    ASSERT_TRUE(runAction("setvar", "<id>local</id><data>x</data>"));
    ASSERT_TRUE(runAction("saveglobalvars", ""));
    EXPECT_EQ(GetFromToValue(root(), QStringLiteral("level")), "3 < 4");
    EXPECT_EQ(GetFromToValue(root(), QStringLiteral("keep")), "k") << "the configuration's own globals stay";
    EXPECT_FALSE(xml::Child(xml::Child(root(), "fromto"), "local")) << "only global variables are saved";
    expectConfigurationReadable();
}

TEST_F(VariableActions, MenuDataIsStoredAndReadBack)
{
    // m2 is not the current menu, so a write that ignored `<menu>` would land in the wrong place
    // and be noticed.
    ASSERT_TRUE(runAction("setmenudata", "<menu>m2</menu><id>colour</id><data>blue &amp; green</data>"));
    EXPECT_EQ(GetFromToValue(menu("m2"), QStringLiteral("colour")), "blue & green");

    ASSERT_TRUE(runAction("getmenudata", "<menu>m2</menu><id>colour</id>"));
    EXPECT_EQ(var("colour"), "blue & green");
    ASSERT_TRUE(runAction("getmenudata", "<menu>m2</menu><id>nothing</id>"));
    EXPECT_EQ(var("nothing"), "") << "a value the menu lacks reads as empty";

    ASSERT_TRUE(runAction("setvar", "<id>a</id><data>1</data>"));
    ASSERT_TRUE(runAction("setvar", "<id>b</id><data>2</data>"));
    // Names are split at `|` and trimmed: `a | b|missing|` gives a, b and missing. The empty piece
    // after the last separator does not make the action fail.
    ASSERT_TRUE(runAction("copytomenudata", "<menu>m2</menu><data>a | b|missing|</data>"));
    const xml::Node m2 = menu("m2");
    EXPECT_EQ(GetFromToValue(m2, QStringLiteral("a")), "1");
    EXPECT_EQ(GetFromToValue(m2, QStringLiteral("b")), "2");
    EXPECT_TRUE(xml::Child(xml::Child(m2, "fromto"), "missing")) << "an unknown variable is stored empty";
    EXPECT_FALSE(xml::Child(menu("m1"), "fromto")) << "only the named menu changes";
}

TEST_F(VariableActions, MenuZeroIsTheCurrentMenu)
{
    // m1 is current after the launch, so the single write and the list copy must both land there.
    ASSERT_TRUE(runAction("setmenudata", "<menu>0</menu><id>x</id><data>1</data>"));
    EXPECT_EQ(GetFromToValue(menu("m1"), QStringLiteral("x")), "1");
    ASSERT_TRUE(runAction("setvar", "<id>y</id><data>2</data>"));
    ASSERT_TRUE(runAction("copytomenudata", "<menu>0</menu><data>y</data>"));
    EXPECT_EQ(GetFromToValue(menu("m1"), QStringLiteral("y")), "2");

    // With a null node as current menu, 0 leads nowhere and the action fails. That differs from a
    // value missing in an existing menu, which succeeds and reads as empty.
    form->ConfigNodes->CurrentMenu = xml::Node();
    EXPECT_FALSE(runAction("getmenudata", "<menu>0</menu><id>x</id>")) << "no menu is current";
}

TEST_F(VariableActions, MenuDataFailures)
{
    struct Case
    {
        const char *name;
        QByteArray action;
        QByteArray children;
    };
    // The rows fail for two reasons: the menu is missing, empty or unknown, or the name is missing
    // or cannot be an element name, like `x>y` and `bad name`.
    const std::vector<Case> cases = {
        {"setmenudata without menu", "setmenudata", "<id>x</id><data>1</data>"},
        {"setmenudata with an unknown menu", "setmenudata", "<menu>m9</menu><id>x</id><data>1</data>"},
        {"setmenudata without id", "setmenudata", "<menu>m2</menu><data>1</data>"},
        {"setmenudata with a name XML cannot hold", "setmenudata", "<menu>m2</menu><id>x&gt;y</id><data>1</data>"},
        {"getmenudata with an empty menu", "getmenudata", "<menu></menu><id>x</id>"},
        {"copytomenudata with an unknown menu", "copytomenudata", "<menu>m9</menu><data>a</data>"},
        {"copytomenudata with a bad name", "copytomenudata", "<menu>m2</menu><data>good|bad name</data>"},
    };
    // Has to exist before the loop, because the last row copies it.
    ASSERT_TRUE(runAction("setvar", "<id>good</id><data>g</data>"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(runAction(c.action, c.children));
    }
    // The last row returns false, yet `good` was stored before `bad name` was refused. A failed
    // copytomenudata therefore does not mean that the menu is unchanged.
    EXPECT_EQ(GetFromToValue(menu("m2"), QStringLiteral("good")), "g")
        << "the valid names of a list are stored";
    expectConfigurationReadable();
}

TEST_F(VariableActions, CreateIdGivesANewGuidEachTime)
{
    // createid takes the name of the variable to set from `<data>`; there is no `<id>`.
    ASSERT_TRUE(runAction("createid", "<data>first</data>"));
    ASSERT_TRUE(runAction("createid", "<data>second</data>"));
    // Braces around 32 hex digits grouped 8-4-4-4-12. Lower-case digits would not match.
    const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(var("first")).hasMatch()) << qPrintable(var("first"));
    EXPECT_TRUE(guid.match(var("second")).hasMatch());
    EXPECT_NE(var("first"), var("second"));
    EXPECT_FALSE(runAction("createid", "<data></data>"));
}

TEST_F(VariableActions, GetStringSetsTheVariableAndAnswersFirst)
{
    // A command that is already waiting makes the order visible: the answers below must overtake
    // it.
    push("<command type=\"internal\"><action>setpause</action></command>");
    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"7\"><action>getstring</action>"
                    "<id>greeting</id><data>text</data></command>"));
    EXPECT_EQ(var("text"), "Hello & bye");

    // An unknown key is no failure: the variable becomes empty and an answer with an empty value
    // is still sent.
    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"7\"><action>getstring</action>"
                    "<id>no_such_tag</id><data>other</data></command>"));
    EXPECT_EQ(var("other"), "");

    // Draining also leaves the queue empty for the last check of this test.
    const std::vector<xml::OwnedNode> queued = drainQueue();
    // Two answers and the waiting setpause. This must be an ASSERT, as the code below indexes up
    // to 2.
    ASSERT_EQ(queued.size(), 3u);
    // The later answer is taken first; the waiting command comes last.
    for (size_t i = 0; i < 2; ++i) {
        // Index 0 is the answer for `no_such_tag`, index 1 the one for `greeting`.
        const xml::Node answer = queued[i].node();
        EXPECT_EQ(xml::AttributeText(answer, "type"), "driver");
        EXPECT_EQ(xml::ReadString(answer, "device"), "7");
        const xml::Node data = xml::Child(answer, "data");
        EXPECT_EQ(xml::ReadString(data, "type"), "valueresult");
        EXPECT_EQ(xml::ReadString(data, "value"), i == 0 ? "" : "Hello & bye");
    }
    EXPECT_EQ(xml::ReadString(queued[2].node(), "action"), "setpause");

    // Without `fromid` nothing is answered; without a key or a name it fails.
    ASSERT_TRUE(runAction("getstring", "<id>greeting</id><data>quiet</data>"));
    EXPECT_FALSE(runAction("getstring", "<data>x</data>"));
    EXPECT_FALSE(runAction("getstring", "<id>greeting</id>"));
    EXPECT_TRUE(form->TheCmdQueue->IsEmpty());
}

// The variable lists hold any name; only an empty one fails. The menus and
// the configuration hold element names only.
TEST_F(VariableActions, AnyNonEmptyNameIsAVariable)
{
    struct Case
    {
        const char *action;
        QByteArray children;
        const char *name;
        // A pattern instead of a fixed text, because createid gives another value on each run.
        QRegularExpression value;
    };
    // The names start with a digit or contain a space, so none of them could be an XML element
    // name.
    const Case cases[] = {
        {"setvar", "<id>1st</id><data>one</data>", "1st", QRegularExpression("^one$")},
        {"setvar", "<id>my var</id><data>two</data><global>True</global>", "my var", QRegularExpression("^two$")},
        {"createid", "<data>new id</data>", "new id", QRegularExpression("^\\{[0-9A-F-]{36}\\}$")},
        {"getstring", "<id>greeting</id><data>the text</data>", "the text", QRegularExpression("^Hello & bye$")},
        {"getmenudata", "<menu>m2</menu><id>9x</id>", "9x", QRegularExpression("^$")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runAction(c.action, c.children));
        EXPECT_TRUE(c.value.match(var(c.name)).hasMatch()) << qPrintable(var(c.name));
    }
    // Such a variable is replaced like any other.
    ASSERT_TRUE(runAction("setvar", "<id>copy</id><data>[%my var%|%1ST%]</data>"));
    // Replacement ignores case: `%1ST%` finds the variable `1st`.
    EXPECT_EQ(var("copy"), "[two|one]");

    EXPECT_FALSE(runAction("setvar", "<id></id><data>x</data>"));
    EXPECT_FALSE(runAction("setvar", "<data>x</data>"));
    EXPECT_TRUE(runAction("getmenudata", "<menu>m2</menu><id></id>")) << "an empty id sets nothing";

    // The configuration cannot hold "my var": it is left out, and said so.
    ASSERT_TRUE(runAction("saveglobalvars", ""));
    // Saving still succeeds and reports the skipped name once. `1st` is not reported, because it
    // was set without `<global>`.
    EXPECT_EQ(countStatus(QStringLiteral(" INT: VAR NOT SAVED \"%my var%\"")), 1) << qPrintable(statusText());
    EXPECT_EQ(GetFromToValue(root(), QStringLiteral("keep")), "k");
    expectConfigurationReadable();
}

TEST_F(VariableActions, AStatusLineKeepsItsLineBreaksAsMarks)
{
    const qsizetype mark = statusLines().size();
    ASSERT_TRUE(runAction("writetostatus", "<data>hello&#13;&#10;sip: Register Success&#10;x&#13;y</data>"));
    // CR LF counts as one break, and a lone LF or CR as one each, so three breaks give four parts
    // on a single status line.
    EXPECT_EQ(statusSince(mark), QStringList{QStringLiteral("hello | sip: Register Success | x | y")});
}
