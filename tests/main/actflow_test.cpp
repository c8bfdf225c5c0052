// The flow actions through the command engine: sleeps (plain, and timed
// with the lists of actions that end them), clearing the queue, enabling
// stored commands and pause mode.
#include "main/actionfixture.h"

using namespace korvel;

namespace {

// Only the action name is given, without arguments. That is enough for commands that are queued to
// end a sleep and are not run.
QByteArray internalCommand(const QByteArray &action)
{
    return "<command type=\"internal\"><action>" + action + "</action></command>";
}

class FlowActions : public test::ActionTest
{
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // c1 leaves a trace in the variable ran when it runs. The pause list copies %reason% into
        // the global variable why, where a test can read it after the list has ended.
        launch("<commandlist><command id=\"c1\" type=\"internal\"><action>setvar</action>"
               "<id>ran</id><data>yes</data></command></commandlist>"
               "<eventlist><onpauseenter><command type=\"internal\"><action>setvar</action>"
               "<id>why</id><data>%reason%</data><global>True</global></command></onpauseenter>"
               "</eventlist>");
    }

    // Runs the sleep action while a timer queues `action` after `afterMs`;
    // the time the action took.
    qint64 sleepWhileQueueing(const QByteArray &sleepData, const QByteArray &action, int afterMs,
                              bool *result = nullptr)
    {
        // The timer can fire during the sleep only because the sleep keeps handling events. The
        // action is captured by value, as the timer may outlive this call, and the form as context
        // cancels it if the form goes first.
        QTimer::singleShot(afterMs, form.get(), [this, action] { push(internalCommand(action)); });
        QElapsedTimer clock;
        clock.start();
        const bool ok = runAction("sleep", "<data>" + sleepData + "</data>");
        if (result)
            *result = ok;
        return clock.elapsed();
    }
};

} // namespace

TEST_F(FlowActions, PlainSleepWaitsWhileEventsRun)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(runAction("sleep", "<data>300</data>"));
    // The 10 ms less than asked allow for inexact timers.
    EXPECT_GE(clock.elapsed(), 290);
    // A tick each 20 ms would give about 15 in 300 ms; 5 is enough to show that events ran, even
    // on a slow machine.
    EXPECT_GE(ticks, 5) << "the window stays responsive during a sleep";
}

TEST_F(FlowActions, TimedSleepEndsOnTheYesAndNoLists)
{
    constexpr int kSleep = 1500;
    struct Case
    {
        const char *name;
        QByteArray lists;
        QByteArray queued;
        bool endsEarly;
    };
    // A yes list ends the sleep for the actions it names, a no list for those it does not name,
    // and without lists a queued command changes nothing. Names are compared without regard to
    // case and to the space after a comma.
    const std::vector<Case> cases = {
        {"action in the yes list", "<yeslist>execute, moverel</yeslist>", "MoveRel", true},
        {"action not in the yes list", "<yeslist>execute</yeslist>", "setpause", false},
        {"action in the no list", "<nolist>moverel</nolist>", "moverel", false},
        {"action not in the no list", "<nolist>moverel</nolist>", "execute", true},
        {"no lists", "", "execute", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool result = false;
        const qint64 elapsed = sleepWhileQueueing(
            "<time>" + QByteArray::number(kSleep) + "</time>" + c.lists, c.queued, 50, &result);
        EXPECT_TRUE(result) << "a sleep ended early still succeeds";
        if (c.endsEarly) {
            // The command arrives after 50 ms, so a limit of 1000 ms leaves ample room while
            // staying well short of the full 1500.
            EXPECT_LT(elapsed, kSleep - 500);
        } else {
            EXPECT_GE(elapsed, kSleep - 10);
        }
        // Draining also empties the queue, so the next case starts without a leftover command.
        EXPECT_EQ(drainQueue().size(), 1u) << "the command that ended the sleep stays queued";
    }

    // The lists end with their sleep: a later plain sleep runs its full time.
    ASSERT_LT(sleepWhileQueueing("<time>3000</time><yeslist>execute</yeslist>", "execute", 50), 2500);
    // The same action is queued again; if the earlier yes list were still in force, this sleep
    // would end after about 50 ms.
    EXPECT_GE(sleepWhileQueueing("300", "execute", 50), 290);
}

TEST_F(FlowActions, SleepFailures)
{
    EXPECT_FALSE(runAction("sleep", ""));
    EXPECT_FALSE(runAction("sleep", "<data>half a second</data>"));
    EXPECT_FALSE(runAction("sleep", "<data><time>soon</time><yeslist>execute</yeslist></data>"));

    // The end of the program ends a sleep at once, as a failure.
    QTimer::singleShot(50, form.get(), [] { SetProgramEnding(true); });
    QElapsedTimer clock;
    clock.start();
    // Nothing is queued, so the list cannot end this sleep; only the ending flag set after 50 ms
    // can.
    EXPECT_FALSE(runAction("sleep", "<data><time>5000</time><yeslist>x</yeslist></data>"));
    EXPECT_LT(clock.elapsed(), 4000);
    // The flag belongs to the program and not to the form, so it has to be reset or later tests
    // would find a program that is ending.
    SetProgramEnding(false);
}

TEST_F(FlowActions, ClearCommandsEmptiesTheQueueAndTheSleepLists)
{
    for (const char *action : {"execute", "moverel", "setpause"})
        push(internalCommand(action));
    // Filled directly, without a sleep, because a sleep would drop its lists itself and leave
    // nothing for the action to clear.
    form->TheCmdQueue->FillYesList(QStringLiteral("execute"));
    ASSERT_TRUE(runAction("clearcommands", ""));
    EXPECT_TRUE(form->TheCmdQueue->IsEmpty());
    EXPECT_GE(sleepWhileQueueing("300", "execute", 50), 290) << "the yes list went with the queue";
}

TEST_F(FlowActions, EnableCommandSwitchesAStoredCommand)
{
    const QByteArray reference = "<command type=\"reference\"><ref>c1</ref></command>";
    // Points at the stored command itself, so the checks read the attribute that the action writes
    // into the configuration.
    const xml::Node stored = xml::ChildByAttribute(form->ConfigNodes->CommandList, "command", "id",
                                                   QStringLiteral("c1"));

    ASSERT_TRUE(runAction("enablecommand", "<id>c1</id><data>False</data>"));
    EXPECT_EQ(xml::AttributeText(stored, "enabled"), "False");
    // Running a reference to a disabled command still succeeds; it just does nothing.
    ASSERT_TRUE(run(reference));
    EXPECT_EQ(var("ran"), "<unset>") << "a disabled stored command does not run";

    // The id is matched without regard to case, and without data the command is enabled.
    ASSERT_TRUE(runAction("enablecommand", "<id>C1</id>"));
    EXPECT_EQ(xml::AttributeText(stored, "enabled"), "True");
    ASSERT_TRUE(run(reference));
    EXPECT_EQ(var("ran"), "yes");

    EXPECT_FALSE(runAction("enablecommand", "<data>True</data>"));
    EXPECT_FALSE(runAction("enablecommand", "<id>c9</id><data>True</data>"));
}

TEST_F(FlowActions, SleepLetsInputThroughOnlyWhenAsked)
{
    useHost();
    for (const bool inputEvents : {false, true}) {
        SCOPED_TRACE(inputEvents);
        // A value the counter does not take here, so a timer that never fired shows up as a
        // failure.
        int lockDuring = -99;
        // Reads the counter 50 ms into a sleep of 200 ms. Capturing by reference works because the
        // sleep outlasts the timer.
        QTimer::singleShot(50, form.get(), [&] { lockDuring = host.lockCounter; });
        ASSERT_TRUE(runAction("sleep", "<data><time>200</time><inputevents>"
                                           + QByteArray(inputEvents ? "True" : "False")
                                           + "</inputevents></data>"));
        EXPECT_EQ(lockDuring, inputEvents ? 1 : 0) << "1: unlocked";
        EXPECT_EQ(host.lockCounter, 1) << "the lock is back as it was";
    }
}

TEST_F(FlowActions, SetPauseRunsThePauseListsWithReasonCmd)
{
    ASSERT_TRUE(runAction("setpause", "<data>True</data>"));
    EXPECT_TRUE(form->ProgOptions->PauseMode);
    // Written by the onpauseenter list from SetUp, so this shows both that the list ran and which
    // reason it was given.
    EXPECT_EQ(globalVar("why"), "cmd");

    ASSERT_TRUE(runAction("setpause", "<data>False</data>"));
    EXPECT_FALSE(form->ProgOptions->PauseMode);
    ASSERT_TRUE(runAction("setpause", "<data>True</data>"));
    ASSERT_TRUE(runAction("setpause", "")) << "no data leaves pause mode";
    EXPECT_FALSE(form->ProgOptions->PauseMode);

    // Entering pause mode needs a current menu, so the action fails once the handle is emptied.
    form->ConfigNodes->CurrentMenu = xml::Node();
    EXPECT_FALSE(runAction("setpause", "<data>True</data>")) << "no menu is current";
}
