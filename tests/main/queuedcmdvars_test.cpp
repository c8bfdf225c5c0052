// The variable pair of queued commands: the form lends one pair from
// command to command, and each command must find in it exactly the global
// variables and the current menu's, whatever the command before did to it.
#include "main/enginefixture.h"

#include "core/main/engine/varpair.h"

#include <map>

using namespace korvel;
using namespace korvel::test;

namespace {

using Pair = std::map<QString, QString>;

Pair asMap(const QStringList &from, const QStringList &to)
{
    Pair pair;
    for (qsizetype i = 0; i < from.size(); ++i)
        pair[from.at(i)] = to.value(i, QStringLiteral("<no value>"));
    return pair;
}

QByteArray setVar(const char *name, const char *value, bool global = false)
{
    return QByteArray("<command type=\"internal\"><action>setvar</action><id>") + name + "</id><data>" + value
         + "</data>" + (global ? "<global>True</global>" : "") + "</command>";
}

QByteArray list(const QByteArray &commands) { return "<command type=\"list\">" + commands + "</command>"; }

const Pair kStart{{"%room%", "hall"}, {"%floor%", "5"}, {"%lamp%", "on"}};

class QueuedCmdVarsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Globals room, floor and lamp; the menu has its own floor.
        launch("<fromto><room>hall</room><floor>2</floor><lamp>on</lamp></fromto>",
               "<fromto><floor>5</floor></fromto>");
    }

    // Runs `command` as the command loop runs a queued one; the pair that it
    // was given, as the command found it.
    Pair runQueued(const QByteArray &command)
    {
        TRunboarderMain::QueuedCmdVars vars(*form);
        const Pair given = asMap(vars.from(), vars.to());
        const xml::OwnedNode node = Node(command);
        EXPECT_TRUE(form->HandleCmd(node.node(), true, vars.from(), vars.to(), false)) << command.constData();
        return given;
    }

    Pair nextPair() { return runQueued("<command type=\"dummy\"/>"); }
};

} // namespace

TEST_F(QueuedCmdVarsTest, EachCommandGetsTheGlobalAndMenuVariables)
{
    EXPECT_EQ(nextPair(), kStart);

    // Changes a command makes to its own pair are gone for the next one.
    runQueued(list(setVar("room", "kitchen") + setVar("extra", "1") + setVar("floor", "9")));
    EXPECT_EQ(nextPair(), kStart);

    // A driver that takes a variable out of the middle of the pair, and
    // changes the value of the last one in place.
    useHost();
    driver->onCommand = [](const QString &, xml::Node, QStringList &from, QStringList &to) {
        DelVar(from, to, QStringLiteral("%floor%"));
        to.last() = QStringLiteral("off");
        return true;
    };
    runQueued("<command type=\"intdriver\"><driver>timer</driver><data><action>go</action></data></command>");
    EXPECT_EQ(nextPair(), kStart);

    // A global written by one command reaches the next.
    runQueued(setVar("lamp", "dim", true));
    Pair expected = kStart;
    expected["%lamp%"] = "dim";
    EXPECT_EQ(nextPair(), expected);

    // Without a current menu, the global floor shows.
    form->ConfigNodes->CurrentMenu = xml::Node();
    expected["%floor%"] = "2";
    EXPECT_EQ(nextPair(), expected);
}

// A queued command that runs while another one holds the lent pair (inside
// a wait) gets a pair of its own; a global it writes is not pushed into the
// pair that the outer command holds, and is there for the next command.
TEST_F(QueuedCmdVarsTest, NestedCommandGetsItsOwnPair)
{
    {
        TRunboarderMain::QueuedCmdVars outer(*form);
        const QStringList outerFrom = outer.from();
        EXPECT_EQ(runQueued(setVar("room", "attic", true)), kStart);
        {
            TRunboarderMain::QueuedCmdVars inner(*form);
            EXPECT_NE(&inner.from(), &outer.from());
            EXPECT_EQ(asMap(inner.from(), inner.to())["%room%"], "attic");
        }
        EXPECT_EQ(outer.from(), outerFrom);
        EXPECT_EQ(asMap(outer.from(), outer.to()), kStart);
        AddVar(outer.from(), outer.to(), QStringLiteral("%outer%"), QStringLiteral("1"));
    }
    Pair expected = kStart;
    expected["%room%"] = "attic";
    EXPECT_EQ(nextPair(), expected);
}

TEST_F(QueuedCmdVarsTest, PairComesBackAfterTheGlobalsWereReplaced)
{
    runQueued(setVar("room", "kitchen"));
    // The globals as a restart leaves them: fewer, and other ones.
    form->gFromStr = QStringList{QStringLiteral("%Room%")};
    form->gToStr = QStringList{QStringLiteral("cellar")};
    form->ConfigNodes->CurrentMenu = xml::Node();
    EXPECT_EQ(nextPair(), (Pair{{"%Room%", "cellar"}}));
    form->gFromStr.clear();
    form->gToStr.clear();
    EXPECT_EQ(nextPair(), Pair{});
}
