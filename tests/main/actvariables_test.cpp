// The variable actions run through the command engine on a launched
// configuration: setvar, createid, getstring, the menu variables and the
// saving of the global ones.
#include "main/actionfixture.h"

#include "core/common/texthelpers.h"
#include "core/config/nodehelpers.h"

#include <QRegularExpression>

using namespace korvel;
using korvel::test::LaunchableConfig;

namespace {

class VariableActions : public test::ActionTest
{
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        ASSERT_TRUE(launch(LaunchableConfig(
            "<fromto><keep>k</keep></fromto>"
            "<stringlist><greeting>Hello &amp; bye</greeting></stringlist>")));
    }

    // The configuration as text still reads back as XML.
    void expectConfigurationReadable()
    {
        xml::Document copy;
        std::string error;
        EXPECT_TRUE(xml::Parse(copy, xml::ToXml(root()), &error)) << error;
    }
};

} // namespace

TEST_F(VariableActions, SetVarSetsOrRefuses)
{
    struct Case
    {
        const char *name;
        QByteArray children;
        bool result;
        QString variable;
        QString value;  // "<unset>" when the variable must not exist
    };
    const std::vector<Case> cases = {
        {"plain value", "<id>room</id><data>kitchen</data>", true, "room", "kitchen"},
        {"unreplaced reference is empty", "<id>room2</id><data>%undefined%</data>", true, "room2", ""},
        {"no data is empty", "<id>room3</id>", true, "room3", ""},
        {"no name", "<data>x</data>", false, "", "<unset>"},
        {"name starting with a digit", "<id>1room</id><data>x</data>", false, "1room", "<unset>"},
        {"name with a blank", "<id>a b</id><data>x</data>", false, "a b", "<unset>"},
        {"name with markup", "<id>a&lt;b</id><data>x</data>", false, "a<b", "<unset>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runAction("setvar", c.children), c.result);
        if (!c.variable.isEmpty()) {
            EXPECT_EQ(variable(c.variable), c.value);
        }
    }
    EXPECT_FALSE(m_form->gFromStr.contains(QStringLiteral("%room%"))) << "not global without `global`";
    EXPECT_TRUE(statusLog().contains(QStringLiteral(" INT: ERR ACT \"setvar\"")));
}

TEST_F(VariableActions, GlobalSetVarReachesLaterListsAndSaveGlobalVarsStoresIt)
{
    ASSERT_TRUE(runAction("setvar", "<id>level</id><data>3</data><global>True</global>"));
    EXPECT_EQ(variable(QStringLiteral("level")), "3");
    EXPECT_EQ(FindVariable(QStringLiteral("level"), &m_form->gFromStr, &m_form->gToStr), "3");

    // A fresh pair, as the next queued command gets, sees it.
    QStringList from;
    QStringList to;
    m_form->FillVarPair(from, to, true);
    EXPECT_EQ(FindVariable(QStringLiteral("level"), &from, &to), "3");

    ASSERT_TRUE(runAction("saveglobalvars", ""));
    EXPECT_EQ(GetFromToValue(root(), QStringLiteral("level")), "3");
    EXPECT_EQ(GetFromToValue(root(), QStringLiteral("keep")), "k") << "the configuration's own globals stay";
}

TEST_F(VariableActions, VariableIsVisibleToTheNextCommandOfTheList)
{
    ASSERT_TRUE(run("<command type=\"list\">"
                    "<command type=\"internal\"><action>setvar</action><id>a</id><data>one</data></command>"
                    "<command type=\"internal\"><action>setvar</action><id>b</id><data>%a%-two</data></command>"
                    "</command>"));
    EXPECT_EQ(variable(QStringLiteral("b")), "one-two");
}

TEST_F(VariableActions, MenuDataIsStoredAndReadBack)
{
    ASSERT_TRUE(runAction("setmenudata", "<menu>m2</menu><id>colour</id><data>blue &amp; green</data>"));
    EXPECT_EQ(GetFromToValue(menu("m2"), QStringLiteral("colour")), "blue & green");

    ASSERT_TRUE(runAction("getmenudata", "<menu>m2</menu><id>colour</id>"));
    EXPECT_EQ(variable(QStringLiteral("colour")), "blue & green");
    ASSERT_TRUE(runAction("getmenudata", "<menu>m2</menu><id>nothing</id>"));
    EXPECT_EQ(variable(QStringLiteral("nothing")), "") << "a value the menu lacks reads as empty";

    ASSERT_TRUE(runAction("setvar", "<id>a</id><data>1</data>"));
    ASSERT_TRUE(runAction("setvar", "<id>b</id><data>2</data>"));
    ASSERT_TRUE(runAction("copytomenudata", "<menu>m2</menu><data>a | b|missing|</data>"));
    const xml::Node m2 = menu("m2");
    EXPECT_EQ(GetFromToValue(m2, QStringLiteral("a")), "1");
    EXPECT_EQ(GetFromToValue(m2, QStringLiteral("b")), "2");
    EXPECT_TRUE(xml::Child(xml::Child(m2, "fromto"), "missing")) << "an unknown variable is stored empty";
    EXPECT_FALSE(xml::Child(menu("m1"), "fromto")) << "only the named menu changes";
}

TEST_F(VariableActions, MenuZeroIsTheCurrentMenu)
{
    EXPECT_FALSE(runAction("setmenudata", "<menu>0</menu><id>x</id><data>1</data>"))
        << "no menu is current";
    m_form->ConfigNodes->CurrentMenu = menu("m1");
    ASSERT_TRUE(runAction("setmenudata", "<menu>0</menu><id>x</id><data>1</data>"));
    EXPECT_EQ(GetFromToValue(menu("m1"), QStringLiteral("x")), "1");
    ASSERT_TRUE(runAction("setvar", "<id>y</id><data>2</data>"));
    ASSERT_TRUE(runAction("copytomenudata", "<menu>0</menu><data>y</data>"));
    EXPECT_EQ(GetFromToValue(menu("m1"), QStringLiteral("y")), "2");
}

TEST_F(VariableActions, MenuDataFailures)
{
    struct Case
    {
        const char *name;
        QByteArray action;
        QByteArray children;
    };
    const std::vector<Case> cases = {
        {"setmenudata without menu", "setmenudata", "<id>x</id><data>1</data>"},
        {"setmenudata with an unknown menu", "setmenudata", "<menu>m9</menu><id>x</id><data>1</data>"},
        {"setmenudata without id", "setmenudata", "<menu>m2</menu><data>1</data>"},
        {"setmenudata with a name XML cannot hold", "setmenudata", "<menu>m2</menu><id>x&gt;y</id><data>1</data>"},
        {"getmenudata with an empty menu", "getmenudata", "<menu></menu><id>x</id>"},
        {"getmenudata with a bad name", "getmenudata", "<menu>m2</menu><id>9x</id>"},
        {"copytomenudata with an unknown menu", "copytomenudata", "<menu>m9</menu><data>a</data>"},
        {"copytomenudata with a bad name", "copytomenudata", "<menu>m2</menu><data>good|bad name</data>"},
    };
    ASSERT_TRUE(runAction("setvar", "<id>good</id><data>g</data>"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(runAction(c.action, c.children));
    }
    EXPECT_EQ(GetFromToValue(menu("m2"), QStringLiteral("good")), "g")
        << "the valid names of a list are stored";
    EXPECT_FALSE(hasVariable(QStringLiteral("9x")));
    expectConfigurationReadable();
}

TEST_F(VariableActions, CreateIdGivesANewGuidEachTime)
{
    ASSERT_TRUE(runAction("createid", "<data>first</data>"));
    ASSERT_TRUE(runAction("createid", "<data>second</data>"));
    const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(variable(QStringLiteral("first"))).hasMatch()) << qPrintable(variable("first"));
    EXPECT_TRUE(guid.match(variable(QStringLiteral("second"))).hasMatch());
    EXPECT_NE(variable(QStringLiteral("first")), variable(QStringLiteral("second")));
    EXPECT_FALSE(runAction("createid", "<data></data>"));
    EXPECT_FALSE(runAction("createid", "<data>no good</data>"));
}

TEST_F(VariableActions, GetStringSetsTheVariableAndAnswersFirst)
{
    push("<command type=\"internal\"><action>setpause</action></command>");
    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"7\"><action>getstring</action>"
                    "<id>greeting</id><data>text</data></command>"));
    EXPECT_EQ(variable(QStringLiteral("text")), "Hello & bye");

    ASSERT_TRUE(run("<command type=\"internal\" fromid=\"7\"><action>getstring</action>"
                    "<id>no_such_tag</id><data>other</data></command>"));
    EXPECT_EQ(variable(QStringLiteral("other")), "");

    const std::vector<xml::OwnedNode> queued = drainQueue();
    ASSERT_EQ(queued.size(), 3u);
    // The later answer is taken first; the waiting command comes last.
    for (size_t i = 0; i < 2; ++i) {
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
    EXPECT_TRUE(m_form->TheCmdQueue->IsEmpty());
}
