// Named lists and their error lists, the stop list, pause mode, the two
// timers, the broadcasts and the callbacks through which internal drivers
// queue commands.
#include "main/enginefixture.h"

#include <thread>

using namespace korvel;
using namespace korvel::test;

namespace {

// No such action exists, so the command fails and the list that holds it fails with it.
const QByteArray kFail = "<command type=\"internal\"><action>nosuchaction</action></command>";

// A command that records the text `value` in the global variable `name`.
QByteArray record(const char *name, const char *value)
{
    // The variable is made global because the test reads it through `globalVar` after the list has
    // run. Placeholders in `value` are filled when the command runs, so `%reason%` records the
    // reason in force at that moment.
    return QByteArray("<command type=\"internal\"><action>setvar</action><id>") + name + "</id><data>" + value
           + "</data><global>True</global></command>";
}

QByteArray list(const char *name, const QByteArray &commands)
{
    return QByteArray("<") + name + ">" + commands + "</" + name + ">";
}

// The journal lines that the recording driver wrote for broadcasts.
QStringList broadcastsToDriver(const QStringList &journal)
{
    // The recording driver writes the name "-" for a broadcast, so its lines start with the nine
    // characters cut off here. Lines of the host and of named driver commands are skipped.
    QStringList out;
    for (const QString &line : journal)
        if (line.startsWith(QLatin1String("driver - ")))
            out.append(line.mid(9));
    return out;
}

QString broadcast(const QString &message, const QString &data)
{
    // Both texts are filled in by one call, so a percent sign inside `message` is not taken for a
    // place marker.
    return QStringLiteral("<command type=\"broadcast\"><message>%1</message>%2</command>").arg(message, data);
}

} // namespace

TEST_F(EngineTest, FailingListRunsTheErrorListsOfItsNodeElseTheFallbacks)
{
    // The last three fields are the expected values of the global variables `enter`, `error` and
    // `exit`; "<unset>" means that the list concerned did not run.
    struct Case
    {
        const char *what;
        QByteArray menuLists;
        const char *enter;
        const char *error;
        const char *exit;
    };
    // In the first case the menu has no `onerror`, so the one under `<eventlist>` fills the gap
    // between the menu's own two lists. In the second the menu has an `onerror` that fails: the
    // fall-back is not tried in its place and `onerrorexit` is not reached, so all three stay
    // unset.
    const std::vector<Case> cases = {
        {"own lists first, fall-back for the missing one",
         list("onerrorenter", record("enter", "%reason%")) + list("onerrorexit", record("exit", "%reason%")),
         "onfireenter", "fallback onfireenter", "onfireenter"},
        {"a failing onerror ends the sequence",
         list("onerror", kFail) + list("onerrorexit", record("exit", "%reason%")), "<unset>", "<unset>",
         "<unset>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        launch("<eventlist>" + list("onerror", record("error", "fallback %reason%")) + "</eventlist>",
               list("onfireenter", kFail) + c.menuLists);
        from.clear();
        to.clear();
        // The call still reports failure when the error lists themselves succeed: they answer an
        // error but do not undo it.
        EXPECT_FALSE(form->RunOnList(form->ConfigNodes->CurrentMenu, "onfireenter", true, from, to, false));
        EXPECT_EQ(globalVar("enter"), QString::fromLatin1(c.enter));
        EXPECT_EQ(globalVar("error"), QString::fromLatin1(c.error));
        EXPECT_EQ(globalVar("exit"), QString::fromLatin1(c.exit));
        form.reset();
    }
}

TEST_F(EngineTest, ErrorListsAreNotAnsweredByErrorLists)
{
    // `onerrorexit` would set `exit` to "ran" if the failure of `onerror` were answered like that
    // of another list.
    launch({}, list("onerror", kFail) + list("onerrorexit", record("exit", "ran")));
    from.clear();
    to.clear();
    // The name is given in another case than the element, and it must still be recognised as an
    // error list.
    EXPECT_FALSE(form->RunOnList(form->ConfigNodes->CurrentMenu, "OnError", true, from, to, false));
    EXPECT_EQ(globalVar("exit"), "<unset>");
    // Nothing to run is success.
    EXPECT_TRUE(form->RunOnList(form->ConfigNodes->CurrentMenu, "onnothing", true, from, to, false));
    // A null node counts as having nothing to run, so callers need not test for it.
    EXPECT_TRUE(form->RunOnList(xml::Node(), "onnothing", true, from, to, false));
}

TEST_F(EngineTest, CallersReasonComesBackAfterTheErrorLists)
{
    launch({}, list("onfireexit", kFail) + list("onerror", record("seen", "%reason%")));
    // The caller's own reason is spelt with a capital, so putting it back depends on matching the
    // name without regard to case.
    from = {QStringLiteral("%Reason%"), QStringLiteral("%x%")};
    to = {QStringLiteral("outer"), QStringLiteral("1")};
    EXPECT_FALSE(form->RunOnList(form->ConfigNodes->CurrentMenu, "onfireexit", true, from, to, false));
    // While the error list runs, `%reason%` is the name of the failed list and not the caller's
    // "outer".
    EXPECT_EQ(globalVar("seen"), "onfireexit");
    // Only the first two places are compared: the caller's variables must keep their position and
    // spelling, whatever may follow them.
    EXPECT_EQ(from.mid(0, 2), (QStringList{QStringLiteral("%Reason%"), QStringLiteral("%x%")}));
    EXPECT_EQ(to.mid(0, 2), (QStringList{QStringLiteral("outer"), QStringLiteral("1")}));

    from.clear();
    to.clear();
    EXPECT_FALSE(form->RunOnList(form->ConfigNodes->CurrentMenu, "onfireexit", true, from, to, false));
    EXPECT_EQ(var("reason"), "<unset>") << "a reason the caller did not have is removed";
}

TEST_F(EngineTest, GivenVariablesReplaceGlobalOnesOfTheSameName)
{
    // Both variables exist globally, but only `fireenable` is also given by the call. The result
    // "False hall" shows the given value winning for one name and the global value still reaching
    // the other.
    launch("<fromto><fireenable>global</fireenable><room>hall</room></fromto>",
           list("ondownenter", record("seen", "%fireenable% %room%")));
    EXPECT_TRUE(form->RunOnListWithVars(form->ConfigNodes->CurrentMenu, "ondownenter", true,
                                        {QStringLiteral("%FireEnable%")}, {QStringLiteral("False")}, false));
    EXPECT_EQ(globalVar("seen"), "False hall");
}

TEST_F(EngineTest, StopListRunsWithTheMenusVariablesAndHidesTheForm)
{
    // `who` comes from the root and `where` from the current menu, so the recorded text is
    // complete only if the stop list sees both sets.
    launch("<fromto><who>global</who></fromto>" + list("stoplist", record("stopped", "%who% %where%")),
           "<fromto><where>menu</where></fromto>");
    // The form must be visible first, or the last check would hold without any hiding.
    form->show();
    EXPECT_TRUE(form->RunShutDownList());
    EXPECT_EQ(globalVar("stopped"), "global menu");
    EXPECT_FALSE(form->isVisible());
}

// ---------------------------------------------------------------------------
// Pause mode

TEST_F(EngineTest, PauseModeRunsTheMenusListsOnceAndBroadcasts)
{
    launch("<fromto><reason>global</reason></fromto>",
           list("onpauseenter", record("entered", "%reason%")) + list("onpauseexit", record("left", "%reason%")));
    const qsizetype mark = statusLines().size();
    EXPECT_TRUE(form->SetPauseMode(true, QStringLiteral("cmd")));
    // Wiping the globals removes the record of the first entry, so a second run of the list would
    // show up as a newly set `entered`.
    form->gFromStr.clear();
    form->gToStr.clear();
    EXPECT_TRUE(form->SetPauseMode(true, QStringLiteral("again")));
    EXPECT_EQ(globalVar("entered"), "<unset>") << "entering twice runs the list once";
    EXPECT_TRUE(form->ProgOptions->PauseMode);

    // Leaving while a fire is in progress marks the rest of that fire.
    form->fEntered = true;
    // The flag is set by hand to stand for a fire in progress.
    EXPECT_TRUE(form->SetPauseMode(false, QStringLiteral("user")));
    EXPECT_EQ(globalVar("left"), "user");
    EXPECT_TRUE(form->ProgOptions->IntPauseMode);
    // Three calls give two lines, as the repeated entry is silent. Entering writes -1 before 0 and
    // leaving writes them the other way round.
    EXPECT_EQ(statusSince(mark), (QStringList{QStringLiteral("Pause: -1|0"), QStringLiteral("Pause: 0|-1")}));
    EXPECT_EQ(broadcastsToDriver(journal),
              (QStringList{broadcast("pausemode", "<data>True</data>"), broadcast("pausemode", "<data>False</data>")}));
}

TEST_F(EngineTest, PauseModeGivesTheReasonOverTheGlobalOne)
{
    // Here the global `reason` is still present when the result is read, unlike in the test above,
    // which clears the globals in between.
    launch("<fromto><reason>global</reason></fromto>", list("onpauseenter", record("entered", "%reason%")));
    EXPECT_TRUE(form->SetPauseMode(true, QStringLiteral("cmd")));
    EXPECT_EQ(globalVar("entered"), "cmd");
}

TEST_F(EngineTest, PauseModeNeedsACurrentMenu)
{
    launch();
    form->ConfigNodes->CurrentMenu = xml::Node();
    // Without a menu there are no lists to take, so the call fails and the mode stays as it was.
    EXPECT_FALSE(form->SetPauseMode(true, QStringLiteral("cmd")));
    EXPECT_FALSE(form->ProgOptions->PauseMode);
}

// ---------------------------------------------------------------------------
// Timers

TEST_F(EngineTest, AutoPauseTimerQueuesSetPauseUnlessTheMenuForbidsIt)
{
    // The element may be missing or hold another word; of these three only "False" keeps the timer
    // from queueing.
    for (const char *autopause : {"", "<autopause>yes</autopause>", "<autopause>False</autopause>"}) {
        SCOPED_TRACE(autopause);
        launch({}, autopause);
        form->tAutoPause.setInterval(10);
        form->ResetAutoPauseTimer();
        // The wait must process events, because a Qt timer fires only from the event loop. With 10
        // ms ticks, 120 ms leaves ample room for the two commands asked for below, even on a slow
        // machine.
        SleepWithMessages(120);
        const bool forbidden = QByteArray(autopause).contains("False");
        if (forbidden) {
            EXPECT_TRUE(form->TheCmdQueue->IsEmpty());
        } else {
            ASSERT_GE(form->TheCmdQueue->Count(), 2) << "the timer keeps running";
            EXPECT_EQ(Xml(form->TheCmdQueue->Pop().node()),
                      "<command type=\"internal\"><action>setpause</action><data>true</data></command>");
        }
        form.reset();
    }
}

TEST_F(EngineTest, ResetWithoutIntervalStopsTheAutoPauseTimer)
{
    launch();
    // A running Qt timer with interval 0 would fire on every pass of the event loop, so zero has
    // to mean off.
    form->tAutoPause.setInterval(0);
    form->ResetAutoPauseTimer();
    EXPECT_FALSE(form->tAutoPause.isActive());
    form->tAutoPause.setInterval(5000);
    form->ResetAutoPauseTimer();
    EXPECT_TRUE(form->tAutoPause.isActive());
}

TEST_F(EngineTest, OwnScanningQueuesNextAndRestsDuringAFire)
{
    launch();
    useHost();
    form->IntCyclera = true;
    form->tCyclera.setInterval(10);
    form->tCyclera.start();
    SleepWithMessages(80);
    ASSERT_FALSE(form->TheCmdQueue->IsEmpty());
    EXPECT_EQ(Xml(form->TheCmdQueue->Pop().node()),
              "<command type=\"internal\"><action>moverel</action><data>next</data></command>");

    EXPECT_TRUE(form->BroadCastFire(TRunboarderMain::TBroadCastFire::bfenter));
    // Commands queued before the fire began are thrown away, so anything found after the wait
    // would come from a timer still running.
    form->TheCmdQueue->Clear();
    SleepWithMessages(80);
    EXPECT_TRUE(form->TheCmdQueue->IsEmpty()) << "no scanning during a fire";
    EXPECT_TRUE(form->BroadCastFire(TRunboarderMain::TBroadCastFire::bfexit));
    EXPECT_TRUE(form->tCyclera.isActive());
    EXPECT_EQ(broadcastsToDriver(journal),
              (QStringList{broadcast("fire", "<data>enter</data>"), broadcast("fire", "<data>exit</data>")}));

    // Without own scanning a fire leaves the timer alone.
    form->IntCyclera = false;
    // The timer is stopped by hand, so that a restart by the end of the fire would be seen.
    form->tCyclera.stop();
    form->BroadCastFire(TRunboarderMain::TBroadCastFire::bfexit);
    EXPECT_FALSE(form->tCyclera.isActive());
}

// ---------------------------------------------------------------------------
// Broadcasts

TEST_F(EngineTest, BroadcastsReachThePluginsThenTheInternalDrivers)
{
    launch();
    useHost();
    const xml::Node entry = xml::Child(form->ConfigNodes->CurrentMenu, "entry");
    EXPECT_TRUE(form->BroadCastPause(true));
    EXPECT_TRUE(form->BroadCastDriverChange(QStringLiteral("speech")));
    EXPECT_TRUE(form->BroadCastEntryFocused(entry, true));
    EXPECT_TRUE(form->BroadCastNewMenu(QStringLiteral("m1"), false, QStringLiteral("e1")));
    EXPECT_TRUE(form->BroadCastFire(TRunboarderMain::TBroadCastFire::bfenter));
    const QStringList expected = {
        broadcast("pausemode", "<data>True</data>"),
        broadcast("driverchanged", "<data>speech</data>"),
        broadcast("entryfocused", "<data><id>e1</id><type>object</type><subindex>-1</subindex><start>True</start></data>"),
        broadcast("newmenu", "<data><id>m1</id><startentry>e1</startentry><start>False</start></data>"),
        broadcast("fire", "<data>enter</data>"),
    };
    QStringList both;
    // Host and driver write into the same journal, so comparing it whole checks the order between
    // them as well: each message appears first as "broadcast" and directly after as "driver -".
    for (const QString &b : expected)
        both << QStringLiteral("broadcast ") + b << QStringLiteral("driver - ") + b;
    EXPECT_EQ(journal, both);

    // A failing host fails the broadcast, without a status line.
    host.onBroadcast = [](xml::Node) { throw EManagerError(QStringLiteral("guard")); };
    const qsizetype mark = statusLines().size();
    // The exception thrown by the host must not leave the call; it arrives here as a plain false.
    EXPECT_FALSE(form->BroadCastPause(false));
    EXPECT_TRUE(statusSince(mark).isEmpty());
}

// ---------------------------------------------------------------------------
// Internal drivers' callbacks

TEST_F(EngineTest, DriversQueueCommandsFromTheirOwnThreads)
{
    launch();
    TDrvGeneric *d = driver;
    ASSERT_TRUE(d);
    const xml::OwnedNode first = Node("<command type=\"internal\" pushfirst=\"yes\"><action>setpause</action></command>");
    const xml::OwnedNode notCommand = Node("<data><action>x</action></data>");
    // Each flag starts as the opposite of what is expected, so a call that never stored its result
    // would fail the test.
    bool sentRef = false;
    bool sentFirst = false;
    bool sentData = true;
    std::thread worker([&] {
        sentRef = d->SendRefCall({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("%caller%")},
                                 {QStringLiteral("12")});
        sentFirst = d->SendCmd(first.node(), {QStringLiteral("timerid")}, {QStringLiteral("t1")});
        sentData = d->SendCmd(notCommand.node(), {}, {});
    });
    // Joining first means that the flags and the queue are read only after the worker has finished
    // with them.
    worker.join();
    EXPECT_TRUE(sentRef);
    EXPECT_TRUE(sentFirst);
    EXPECT_FALSE(sentData);
    // The third call sent a `<data>` element, which is refused and adds nothing to the queue.
    ASSERT_EQ(form->TheCmdQueue->Count(), 2);
    // This command was sent second but comes out first because of `pushfirst`. Its variable pair
    // has become a `<fromto>` child.
    EXPECT_EQ(Xml(form->TheCmdQueue->Pop().node()),
              "<command type=\"internal\" pushfirst=\"yes\"><action>setpause</action>"
              "<fromto><timerid>t1</timerid></fromto></command>");
    // The percent signs around `%caller%` are dropped for the element name, while `timerid` above
    // was given without them.
    EXPECT_EQ(Xml(form->TheCmdQueue->Pop().node()),
              "<command type=\"reference\"><ref>a</ref><ref>b</ref><fromto><caller>12</caller></fromto></command>");
}
