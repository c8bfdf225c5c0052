// The dispatch of internal actions and the actions built so far: setvar and
// shutdown.
#include "main/enginefixture.h"

#include "core/common/resstring.h"
#include "core/main/actions/intactions.h"

using namespace korvel;
using namespace korvel::test;

// The empty name takes the same path as an unknown one, and its status lines end in a pair of
// quotes with nothing between them.
TEST_F(EngineTest, UnknownAndUnbuiltActionsFailWithTwoStatusLines)
{
    launch();
    for (const char *name : {"frobnicate", "move_rel", ""}) {
        SCOPED_TRACE(name);
        // The form is launched once for all names, so the mark keeps the lines of earlier rounds
        // out of the comparison.
        const qsizetype mark = statusLines().size();
        EXPECT_FALSE(run(QByteArray("<command type=\"internal\"><action>") + name + "</action></command>"));
        const QString quoted = QLatin1Char('"') + QString::fromLatin1(name) + QLatin1Char('"');
        EXPECT_EQ(statusSince(mark),
                  (QStringList{QStringLiteral(" INT: UNKN ACT ") + quoted, QStringLiteral(" INT: ERR ACT ") + quoted}));
    }
}

// The lookup gives the address of the action's function, or nullptr. A trailing blank is not
// trimmed, so "setvar " finds nothing.
TEST_F(EngineTest, ActionNamesIgnoreCaseOfAsciiLettersOnly)
{
    EXPECT_EQ(FindIntAction(QStringLiteral("SETVAR")), &ActSetVar);
    EXPECT_EQ(FindIntAction(QStringLiteral("ShutDown")), &ActShutdown);
    // The Kelvin sign folds to "k" in Unicode, not in the configuration language.
    EXPECT_EQ(FindIntAction(QStringLiteral("setvar ")), nullptr);
    // Under Unicode case folding this name would equal "clickcurrentlink".
    EXPECT_EQ(FindIntAction(QString::fromUtf8("clic\u212Acurrentlink")), nullptr);
}

TEST_F(EngineTest, SetVarSetsTheCommandsVariableAndOnRequestTheGlobalOne)
{
    launch();
    struct Case
    {
        const char *what;
        QByteArray children;
        bool result;
        const char *local;   // the value in the command's pair
        // Read for the name x in every row. For a row that sets another name, "<unset>" therefore
        // tells only that x was left alone.
        const char *global;
    };
    // The rows show that "yes", "True" and "T" all count as true for the global flag, that an
    // undefined reference becomes an empty text, and that only the empty name makes the action
    // fail.
    const std::vector<Case> cases = {
        {"plain", "<id>x</id><data>hello</data>", true, "hello", "<unset>"},
        {"global", "<id>x</id><data>hello</data><global>yes</global>", true, "hello", "hello"},
        {"unreplaced reference", "<id>x</id><data>%undefined%</data><global>True</global>", true, "", ""},
        {"no data", "<id>x</id>", true, "", "<unset>"},
        {"value with markup", "<id>x</id><data><![CDATA[a <b> & c]]></data>", true, "a <b> & c", "<unset>"},
        {"empty name", "<id></id><data>v</data>", false, "<unset>", "<unset>"},
        {"name that is no element name", "<id>1st</id><data>v</data><global>True</global>", true, "v", "<unset>"},
        {"name with a blank", "<id>my var</id><data>v</data>", true, "v", "<unset>"},
        {"names in other case", "<ID>x</ID><Data>hello</Data><GLOBAL>T</GLOBAL>", true, "hello", "hello"},
        {"texts in pieces", "<id>x</id><data>hel<b/>lo</data>", true, "hello", "<unset>"},
        {"value outside ASCII", "<id>x</id><data>gr\xc3\xb6\xc3\x9f" "e</data>", true, "gr\xc3\xb6\xc3\x9f" "e", "<unset>"},
        {"name outside ASCII", "<id>gr\xc3\xb6\xc3\x9f" "e</id><data>v</data>", true, "v", "<unset>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both pairs are emptied because the form serves all rows: a name left from the row before
        // would break the size check and could pass for this row's result.
        from.clear();
        to.clear();
        form->gFromStr.clear();
        form->gToStr.clear();
        const qsizetype mark = statusLines().size();
        EXPECT_EQ(run("<command type=\"internal\"><action>setvar</action>" + c.children + "</command>"), c.result);
        if (c.result) {
            EXPECT_EQ(from.size(), 1);
            // The name is taken from the pair itself, so rows with other names than x need no
            // extra column. Its first and last characters are cut off, which turns %x% into x.
            EXPECT_EQ(var(from.value(0).mid(1).chopped(1)), QString::fromUtf8(c.local));
        } else {
            EXPECT_TRUE(from.isEmpty());
            // value(0) gives an empty text when no line was added, so the comparison fails without
            // reading past the end.
            EXPECT_EQ(statusSince(mark).value(0), QStringLiteral(" INT: ERR ACT \"setvar\""));
        }
        EXPECT_EQ(globalVar("x"), QString::fromLatin1(c.global));
        // A failed setvar must leave the global pair as empty as the local one.
        if (!c.result) {
            EXPECT_TRUE(form->gFromStr.isEmpty());
        }
    }
}

TEST_F(EngineTest, SetVarIsSeenByTheFollowingCommandsOfItsList)
{
    launch();
    // The second command can only give "in the hall" if its reference is replaced after the first
    // has run. The variable is set as "Room" and read as %room%, so case does not matter in the
    // reference.
    EXPECT_TRUE(run("<command type=\"list\">"
                    "<command type=\"internal\"><action>setvar</action><id>Room</id><data>hall</data></command>"
                    "<command type=\"internal\"><action>setvar</action><id>seen</id><data>in the %room%</data></command>"
                    "</command>"));
    EXPECT_EQ(var("seen"), "in the hall");
}

TEST_F(EngineTest, ShutdownEndsTheProgramAfterAskingTheSystem)
{
    struct Case
    {
        const char *system;
        bool accepted;
        // The number of requests that reach the recording shutdown: 0 without a system element and
        // for logoff, which still end the program.
        int requests;
        bool reboot;
        const char *message;  // its string-table tag
        bool ends;
    };
    const std::vector<Case> cases = {
        {"", true, 0, false, nullptr, true},
        {"<system>logoff</system>", true, 0, false, nullptr, true},
        {"<system>Shutdown</system>", true, 1, false, "msg_shutdownsys", true},
        {"<system>reboot</system>", true, 1, true, "msg_rebootsys", true},
        // A machine that refuses keeps the user's interface running.
        {"<system>shutdown</system>", false, 1, false, "msg_shutdownsys", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system);
        // Each round launches again, since most rounds end the program. The stop list sets a
        // global variable as its trace, which the last check reads.
        launch(QByteArray("<stoplist>") + "<command type=\"internal\"><action>setvar</action><id>stopped</id>"
               "<data>1</data><global>True</global></command></stoplist>");
        shutdown->requests.clear();
        shutdown->accept = c.accepted;
        // The command's result matches the ending: a refused request makes the action fail and the
        // form stays.
        EXPECT_EQ(run(QByteArray("<command type=\"internal\"><action>shutdown</action>") + c.system + "</command>"),
                  c.ends);
        // Asserted, since the checks below index the first request.
        ASSERT_EQ(shutdown->requests.size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(shutdown->requests[0].reboot, c.reboot);
            EXPECT_TRUE(shutdown->requests[0].force);
            EXPECT_EQ(shutdown->requests[0].timeoutSeconds, 15);
            EXPECT_EQ(shutdown->requests[0].message, gResString().GetString(QString::fromLatin1(c.message)));
        }
        EXPECT_EQ(form->IsEnding(), c.ends);
        // With a refused request the stop list must not have run, so its variable stays unset.
        EXPECT_EQ(globalVar("stopped"), c.ends ? "1" : "<unset>") << "the stop list runs as the program ends";
        if (c.ends) {
            EXPECT_EQ(form->ExitCode(), 0);
        }
    }
}
