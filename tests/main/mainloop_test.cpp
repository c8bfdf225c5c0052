// The command loop, run in process until a queued `shutdown` ends it: error
// lists of failed commands, answers to the sender, exceptions, the first
// command list and restarts.
#include "main/enginefixture.h"

using namespace korvel;
using namespace korvel::test;

namespace {

const QByteArray kShutdown = "<command type=\"internal\"><action>shutdown</action></command>";

// A list that records %reason% in the global variable `name`.
QByteArray recordReason(const char *list, const char *name)
{
    // The variable has to be global to be read after the loop; where nothing has set it,
    // globalVar() returns "<unset>".
    return QByteArray("<") + list + "><command type=\"internal\"><action>setvar</action><id>" + name
           + "</id><data>%reason%</data><global>True</global></command></" + list + ">";
}

// `attributes` go on the command itself and `children`, such as its error lists, behind the
// action. No action has this name, and "unknown" is the reason the error lists receive.
QByteArray failing(const QByteArray &attributes, const QByteArray &children)
{
    return "<command type=\"internal\" " + attributes + "><action>nosuchaction</action>" + children + "</command>";
}

QStringList execs(const QStringList &journal)
{
    QStringList out;
    for (const QString &line : journal)
        if (line.startsWith(QLatin1String("exec ")))
            out.append(line.mid(5));
    return out;
}

} // namespace

// Four failures take different ways: the first runs its own `onerrorenter` and `onerror`, the
// second is claimed by `ownerror` and runs no list, the third has no lists and falls back to the
// configuration's `eventlist`, the fourth breaks off inside its own `onerror`. Each list writes a
// different variable, so the values show which lists ran.
TEST_F(EngineTest, FailedQueuedCommandRunsItsErrorLists)
{
    launch("<eventlist>" + recordReason("onerror", "fallback") + "</eventlist>");
    push(failing("", recordReason("onerrorenter", "enter") + recordReason("onerror", "own")));
    push(failing("ownerror=\"yes\"", recordReason("onerror", "claimed")));
    push(failing("id=\"x\"", {}));
    // A failing onerror list ends the sequence before onerrorexit.
    push(failing("", "<onerror><command type=\"internal\"><action>nosuchaction</action></command></onerror>"
                     + recordReason("onerrorexit", "exit")));
    push(kShutdown);
    ASSERT_TRUE(runLoop());
    EXPECT_EQ(globalVar("enter"), "unknown");
    EXPECT_EQ(globalVar("own"), "unknown");
    EXPECT_EQ(globalVar("claimed"), "<unset>");
    EXPECT_EQ(globalVar("fallback"), "unknown") << "the configuration's error list stands in";
    EXPECT_EQ(globalVar("exit"), "<unset>");
    // The reason reaches the lists as a variable of their own run and must not stay behind as a
    // global one.
    EXPECT_EQ(globalVar("reason"), "<unset>");
}

TEST_F(EngineTest, ErrorsClaimedOnTheReplacedCopyStayClaimed)
{
    // Navigation actions mark the command they run on with `ownerror`. With
    // variables that is the replaced copy, not the queued node; the mark
    // must still keep the general error lists away. The host stands in for
    // such an action here.
    launch("<fromto><who>me</who></fromto>");
    useHost();
    host.onExec = [](xml::Node command) -> int32_t {
        xml::SetAttribute(command, "ownerror", QStringLiteral("True"));
        throw EDriverError(QStringLiteral("no such device"));
    };
    // %who% is what makes the loop run a replaced copy. Without a variable in the command the mark
    // would land on the queued node itself, and the test would no longer cover the copy.
    push("<command type=\"driver\"><device>6</device><data><text>%who%</text></data>"
         + recordReason("onerror", "general") + "</command>");
    push(kShutdown);
    ASSERT_TRUE(runLoop());
    // The one status line proves that the command ran and threw, so the unset variable below
    // cannot come from a command that was skipped.
    EXPECT_EQ(countStatus(QStringLiteral("DRV: EXP no such device")), 1);
    EXPECT_EQ(globalVar("general"), "<unset>");
}

TEST_F(EngineTest, SenderGetsTheCommandResultAtOnce)
{
    launch();
    useHost();
    form->fCmdLogStream = std::make_unique<CommandLog>(m_dir.path());
    ASSERT_TRUE(form->fCmdLogStream->Open());
    // Only a command with both `fromid` and `sendid` is answered. 42 succeeds; 43 fails, and its
    // `ownerror` does not hold the answer back; the two after it lack one of the attributes each
    // and get no answer.
    push("<command type=\"internal\" fromid=\"6\" sendid=\"42\"><action>setvar</action><id>x</id><data>1</data></command>");
    push(failing("fromid=\"6\" sendid=\"43\" ownerror=\"True\"", {}));
    push(failing("fromid=\"6\"", {}));
    push(failing("sendid=\"44\"", {}));
    push(kShutdown);
    ASSERT_TRUE(runLoop());
    const QString answer = QStringLiteral("<command type=\"driver\" background=\"True\"><device>6</device>"
                                          "<data><sendid>%1</sendid><type>commandresult</type><result>%2</result>"
                                          "</data></command>");
    const QStringList expected = {answer.arg("42", "True"), answer.arg("43", "False")};
    EXPECT_EQ(execs(journal), expected);

    // Closed before it is read, so that nothing of the log is still waiting to be written.
    form->fCmdLogStream->Close();
    QFile log(m_dir.file(QStringLiteral("cmd.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    for (const QString &line : expected)
        EXPECT_TRUE(text.contains(QLatin1Char(' ') + line + QStringLiteral("\r\n"))) << qPrintable(text);
}

TEST_F(EngineTest, ExceptionInACommandIsAnsweredAndTheLoopGoesOn)
{
    launch();
    useHost();
    // Only device 3 throws. The answer goes to device 6 through this same handler and has to
    // succeed.
    host.onExec = [](xml::Node command) -> int32_t {
        if (xml::ReadString(command, "device") == QLatin1String("3"))
            throw std::runtime_error("plug-in table corrupt");
        return 1;
    };
    push("<command type=\"driver\" fromid=\"6\" sendid=\"7\"><device>3</device><data/>"
         + recordReason("onerror", "handled") + "</command>");
    push("<command type=\"internal\"><action>setvar</action><id>after</id><data>1</data><global>True</global></command>");
    push(kShutdown);
    ASSERT_TRUE(runLoop());
    EXPECT_EQ(countStatus(QStringLiteral("EXCEPTION! plug-in table corrupt")), 1);
    EXPECT_EQ(globalVar("after"), "1");
    EXPECT_EQ(globalVar("handled"), "<unset>") << "an exception skips the error lists";
    const QStringList answers = execs(journal).filter(QStringLiteral("commandresult"));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].contains(QStringLiteral("<sendid>7</sendid><type>commandresult</type><result>False</result>")));
}

TEST_F(EngineTest, FirstCommandListRunsOnWithItsGlobalVariables)
{
    // %who% comes from `fromto`, so "loop" in the variable shows both that the list went on past
    // the unknown action and that its variables were replaced.
    launch("<fromto><who>loop</who></fromto><firstcommandlist>"
           "<command type=\"internal\"><action>nosuchaction</action></command>"
           "<command type=\"internal\"><action>setvar</action><id>first</id><data>%who%</data><global>True</global></command>"
           "</firstcommandlist>");
    push(kShutdown);
    ASSERT_TRUE(runLoop());
    EXPECT_EQ(globalVar("first"), "loop") << "the list does not stop at its failure";
}

TEST_F(EngineTest, SelfReferringQueuedCommandLeavesTheLoopRunning)
{
    launch("<commandlist><command id=\"self\" type=\"reference\"><ref>self</ref></command></commandlist>");
    push("<command type=\"reference\"><ref>self</ref></command>");
    push("<command type=\"internal\"><action>setvar</action><id>after</id><data>1</data><global>True</global></command>");
    push(kShutdown);
    ASSERT_TRUE(runLoop());
    // The command refers to itself, so only the depth limit ends the nesting. A count of one means
    // that the error is reported once and not again on each level on the way out.
    EXPECT_EQ(countStatus(QStringLiteral("CMD: ERR DEPTH ") + QString::number(TRunboarderMain::kMaxCommandDepth)), 1);
    EXPECT_EQ(globalVar("after"), "1");
}

// A restart is asked for by the driver's action "restart"; the start list of
// each launch tells the driver, which ends the program from the second one.
class RestartTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        onDriverMade = [this](RecordingDriver &made) {
            RecordingDriver *d = &made;
            // Copied for each driver, so a command is judged by the launch its driver was made for
            // and not by the counter's later value.
            const int launchNumber = driversMade;
            made.onCommand = [this, d, launchNumber](const QString &action, xml::Node, QStringList &,
                                                    QStringList &) {
                if (action == QLatin1String("restart"))
                    form->fRestart = true;
                // A restart empties the queue, so a shutdown pushed beforehand would be lost and
                // the loop would not end. The driver of the second launch therefore sends it when
                // the start list runs.
                if (action == QLatin1String("started") && launchNumber == 2)
                    d->SendCmd(Node(kShutdown).node(), {}, {});
                return true;
            };
        };
    }
    void launchAndRestart()
    {
        launch("<startlist><command type=\"intdriver\"><driver>timer</driver><data><action>started</action>"
               "</data></command></startlist>");
        push("<command type=\"intdriver\"><driver>timer</driver><data><action>restart</action></data></command>");
        // Dropped by the restart: the queue starts empty.
        push("<command type=\"internal\"><action>setvar</action><id>dropped</id><data>1</data><global>True</global></command>");
    }
};

TEST_F(RestartTest, RestartLaunchesAgainAndTheLoopGoesOn)
{
    launchAndRestart();
    ASSERT_TRUE(runLoop());
    EXPECT_EQ(driversMade, 2);
    EXPECT_EQ(form->ExitCode(), 0);
    EXPECT_TRUE(dialogs().isEmpty()) << dialogs().constData();
    EXPECT_EQ(globalVar("dropped"), "<unset>");
    EXPECT_TRUE(form->ConfigNodes && form->ConfigNodes->CheckNodes());
}

TEST_F(RestartTest, FailedRestartEndsTheProgramAfterTheRestartDialog)
{
    struct Case
    {
        const char *what;
        std::function<void()> fail;
        int dialogs;
    };
    // In the first case the launch reports the failure itself and the restart dialog follows,
    // which makes 2. The second case throws an int, which is no std::exception; it leaves the
    // launch without a dialog of its own, so only the restart dialog remains.
    const std::vector<Case> cases = {
        {"the launch fails with its own dialog",
         [] { throw EIntDrvException(QStringLiteral("no timer today")); }, 2},
        {"an exception leaves the launch", [] { throw 42; }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The dialogs are counted by lines and the drivers by number, so both start afresh in each
        // round, and the ending flag that the last form set when it went is cleared.
        QFile::remove(m_dir.file(QStringLiteral("dialogs.log")));
        SetProgramEnding(false);
        driversMade = 0;
        // The first driver must be made without trouble, or there would be no running
        // configuration to restart.
        makeDriver = [&c](int made) {
            if (made == 2)
                c.fail();
        };
        launchAndRestart();
        ASSERT_TRUE(runLoop()) << "the program ends instead of running on half closed";
        EXPECT_EQ(form->ExitCode(), 1);
        const QList<QByteArray> lines = dialogs().trimmed().split('\n');
        ASSERT_EQ(lines.size(), c.dialogs) << dialogs().constData();
        EXPECT_TRUE(lines.last().contains("\"content\":\"Could not restart the Configuration!\""))
            << lines.last().constData();
        form.reset();
    }
}
