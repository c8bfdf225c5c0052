// Interval timers and clock-time timers: refusals, one-shot and periodic
// runs, ids in any case, the slices of the day with a controllable clock,
// due times across daylight-saving changes, and threads that really wait.
#include "intdrivers/driverfixture.h"
#include "core/drivers/intdriverlist.h"
#include "intdrivers/timers/clocktimer.h"
#include "intdrivers/timers/drv24timer.h"
#include "intdrivers/timers/drvtimer.h"
#include "intdrivers/timers/timeslices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// Sends XML requests to the interval-timer and clock-time drivers through `Exec` and checks what
// arrives in a `QueueRecorder`, which has to be installed in a driver before its commands can be
// seen. The interval tests wait in real time with `WaitUntil` and `Pump`. Most clock-time tests
// instead give the driver a lambda that reads the fixture's `now`, so a time of day is chosen by
// setting that field before the driver is made. Tables cover the functions that find slices and
// due times, and two tests at the end use real threads and the real descriptor limit.
const char *kCommand = "<command type=\"internal\"><action>writetostatus</action><data>tick</data></command>";

class IntervalTimerTest : public ::testing::Test
{
protected:
    void SetUp() override { queue.install(driver); }

    // Leaving out the command puts nothing in its place, so the driver sees a request without that
    // element. The last two values go into one `arg` call, which fills both places in a single
    // pass: a percent sign in the command text could not be taken for another place marker.
    bool start(const QString &id, int time, bool periodic, bool withCommand = true)
    {
        return Exec(driver, QStringLiteral("<data><action>start</action><id>%1</id><time>%2</time>"
                                           "<periodic>%3</periodic>%4</data>")
                                .arg(id)
                                .arg(time)
                                .arg(periodic ? QStringLiteral("True") : QStringLiteral("False"),
                                     withCommand ? QLatin1String(kCommand) : QLatin1String("")));
    }
    // With `noErrors` a stop succeeds even for an id that no timer has; without it such a stop is
    // refused.
    bool stop(const QString &id, bool noErrors = false)
    {
        return Exec(driver, QStringLiteral("<data><action>stop</action><id>%1</id><noerrors>%2</noerrors></data>")
                                .arg(id, noErrors ? QStringLiteral("True") : QStringLiteral("False")));
    }

    TDrvTimer driver{xml::Node()};
    QueueRecorder queue;
};

} // namespace

TEST_F(IntervalTimerTest, RefusedStartsCreateNothing)
{
    EXPECT_FALSE(start(QStringLiteral("t"), 0, false));
    EXPECT_FALSE(start(QStringLiteral("t"), -5, false));
    EXPECT_FALSE(start(QStringLiteral("t"), 100, false, false));
    EXPECT_FALSE(start(QString(), 100, false));
    EXPECT_FALSE(Exec(driver, QStringLiteral("<data><action>start</action><id>t</id>%1</data>").arg(QLatin1String(kCommand))))
        << "no time";
    // Counted after all five refusals, so an entry left behind by any one of them would show here.
    EXPECT_EQ(driver.TimerCount(), 0);
    EXPECT_FALSE(stop(QString(), true)) << "an empty id is refused even with noerrors";
}

TEST_F(IntervalTimerTest, OneShotTimerFiresOnceAndIsGone)
{
    ASSERT_TRUE(start(QStringLiteral("Once"), 20, false));
    ASSERT_TRUE(WaitUntil([&] { return queue.count() == 1; }));
    // Five times the interval of 20, long enough for a wrongly repeated shot to reach the queue
    // before the items are copied.
    Pump(100);
    const auto items = queue.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].xml.contains(QStringLiteral("<data>tick</data>")));
    EXPECT_EQ(items[0].names, QStringList{QStringLiteral("%timerid%")});
    // The value passed on is the id as it was written at the start, capital letter included,
    // though lookups ignore case.
    EXPECT_EQ(items[0].values, QStringList{QStringLiteral("Once")});
    EXPECT_EQ(driver.TimerCount(), 0);
    // Refused because the timer is gone, not because of the other spelling. The next line sends
    // the same stop with `noerrors`, and that one succeeds.
    EXPECT_FALSE(stop(QStringLiteral("once")));
    EXPECT_TRUE(stop(QStringLiteral("once"), true));
}

// The queue keeps what the timer hands over until the command has run: a
// periodic timer queues nothing more meanwhile, and goes on once it is gone.
TEST_F(IntervalTimerTest, PeriodicTimerWaitsForItsQueuedCommand)
{
    std::vector<std::shared_ptr<void>> held;
    // Keeping the token in `held` plays the part of a command that still sits in the queue.
    // Clearing the vector drops the reference kept here, which tells the timer that its command is
    // done.
    driver.SendHeldCmd = [&](xml::Node, const QStringList &, const QStringList &, std::shared_ptr<void> token) {
        held.push_back(std::move(token));
        return true;
    };
    ASSERT_TRUE(start(QStringLiteral("fast"), 10, true));
    ASSERT_TRUE(WaitUntil([&] { return held.size() == 1; }));
    // Twenty intervals of 10 go by with the token held, so a timer that ignored it would have
    // queued many more.
    Pump(200);
    EXPECT_EQ(held.size(), 1u) << "queued again while the first still waits";
    EXPECT_TRUE(driver.IsRunning(QStringLiteral("fast")));

    held.clear();
    ASSERT_TRUE(WaitUntil([&] { return held.size() == 1; })) << "the command ran: the timer goes on";
    held.clear();
    ASSERT_TRUE(WaitUntil([&] { return held.size() == 1; }));
    // Stopped while its last command is still held. Letting go of the token afterwards must not
    // set the timer going again, which the empty vector after another ten intervals shows.
    EXPECT_TRUE(stop(QStringLiteral("fast")));
    held.clear();
    Pump(100);
    EXPECT_TRUE(held.empty()) << "a stopped timer stays stopped";
}

TEST_F(IntervalTimerTest, PeriodicTimerRunsUntilStoppedUnderAnyCase)
{
    ASSERT_TRUE(start(QStringLiteral("Beat"), 15, true));
    // Three shots tell a periodic timer from one that fires once, or once more by accident.
    ASSERT_TRUE(WaitUntil([&] { return queue.count() >= 3; }));
    EXPECT_TRUE(stop(QStringLiteral("BEAT")));
    // Read after the stop, so shots that arrived up to that moment are counted in and only later
    // ones would make the comparison fail.
    const size_t fired = queue.count();
    Pump(100);
    EXPECT_EQ(queue.count(), fired) << "a deleted timer never fires again";
}

TEST_F(IntervalTimerTest, RestartKeepsTheCountdownUnlessTheIntervalChanges)
{
    ASSERT_TRUE(start(QStringLiteral("T"), 400, false));
    // Uses up part of the countdown: of 400 about 250 are left, which is under the 300 checked
    // below, while a fresh countdown would still be near 400.
    Pump(150);
    ASSERT_TRUE(start(QStringLiteral("t"), 400, true));
    EXPECT_EQ(driver.TimerCount(), 1) << "ids compare ignoring case";
    EXPECT_LT(driver.RemainingTime(QStringLiteral("t")), 300) << "same interval: countdown kept";

    // A fresh countdown of 600 is still above 450 right after the start. The one that was running
    // had less than 300 left, so the limit tells the two apart with room for a slow machine.
    ASSERT_TRUE(start(QStringLiteral("t"), 600, true));
    EXPECT_GT(driver.RemainingTime(QStringLiteral("t")), 450) << "new interval: countdown starts anew";
    EXPECT_TRUE(driver.IsRunning(QStringLiteral("T")));
}

TEST_F(IntervalTimerTest, TimersGoWithTheDriver)
{
    // Owned by the test rather than the fixture, so that it can be destroyed while its timer is
    // still counting. The request below also leaves out `periodic`, and is accepted without it.
    auto own = std::make_unique<TDrvTimer>(xml::Node());
    QueueRecorder ownQueue;
    ownQueue.install(*own);
    ASSERT_TRUE(Exec(*own, QStringLiteral("<data><action>start</action><id>x</id><time>20</time>%1</data>")
                               .arg(QLatin1String(kCommand))));
    own.reset();
    // Four intervals of 20: a timer that outlived its driver would have fired by now.
    Pump(80);
    EXPECT_EQ(ownQueue.count(), 0u);
}

// ---- The slices of the day

TEST(TimeSlices, CurrentAndNextPoints)
{
    // In ascending order, so index 0 is 8:00 and index 1 is 20:00 in the table below.
    const std::vector<QTime> two = {QTime(8, 0), QTime(20, 0)};
    struct Case
    {
        QTime now;
        int current;
        int next;
    };
    const Case cases[] = {
        {QTime(6, 0), 1, 0},     // before the first: the last slice of the day before
        {QTime(8, 0), 0, 1},     // at a point: that point is current, the next is later
        {QTime(12, 0), 0, 1},
        {QTime(20, 0), 1, 0},
        {QTime(21, 0), 1, 0},    // nothing later today: the first point
        {QTime(23, 59, 59), 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CurrentPointIndex(two, c.now), c.current) << qPrintable(c.now.toString());
        EXPECT_EQ(NextPointIndex(two, c.now), c.next) << qPrintable(c.now.toString());
    }
    // Without points there is nothing to index, and both functions answer -1.
    EXPECT_EQ(CurrentPointIndex({}, QTime(8, 0)), -1);
    EXPECT_EQ(NextPointIndex({}, QTime(8, 0)), -1);
    // A single point is both the current and the next one at any hour: at 8:00 the slice begun at
    // 9:00 the day before still runs, and at 10:00 the next start is 9:00 tomorrow.
    EXPECT_EQ(CurrentPointIndex({QTime(9, 0)}, QTime(8, 0)), 0);
    EXPECT_EQ(NextPointIndex({QTime(9, 0)}, QTime(10, 0)), 0);
}

namespace {

// Runs a test body in a time zone, restoring the old one afterwards.
class ZoneGuard
{
public:
    // The zone belongs to the whole process, so the guard has to live as long as local times are
    // worked out. `tzset` makes the C library take up the changed variable.
    explicit ZoneGuard(const char *zone)
    {
        // The text is copied, because the pointer from `getenv` may not survive the `setenv`
        // below. An unset variable is remembered apart from an empty one: unset means the system's
        // zone, and setting it to empty would not bring that back.
        if (const char *old = getenv("TZ"))
            m_old = old;
        else
            m_hadNone = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_hadNone)
            unsetenv("TZ");
        else
            setenv("TZ", m_old.constData(), 1);
        tzset();
    }

private:
    QByteArray m_old;
    bool m_hadNone = false;
};

// The result depends on the zone in force, so a test that needs a certain zone sets up its
// `ZoneGuard` before calling this.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

} // namespace

TEST(TimeSlices, DueTimes)
{
    // Comes before the table, whose rows already turn local times into seconds since the epoch.
    ZoneGuard zone("Europe/Berlin");
    struct Case
    {
        const char *what;
        QTime point;
        QDateTime now;
        qint64 dueUtc;  // seconds since the epoch
    };
    // The row for 8:00 on 25 October expects 07:00 UTC: Berlin is back at UTC+1 by then, and the
    // offset of the day before, UTC+2, would give 06:00. In the autumn hour that occurs twice,
    // 02:30 is 00:30 UTC and again 01:30 UTC, and only the first counts.
    const Case cases[] = {
        {"later today", QTime(20, 0), local(2026, 6, 10, 12, 0), local(2026, 6, 10, 20, 0).toSecsSinceEpoch()},
        {"past: tomorrow", QTime(8, 0), local(2026, 6, 10, 21, 0), local(2026, 6, 11, 8, 0).toSecsSinceEpoch()},
        {"this very second is not past", QTime(8, 0), local(2026, 6, 10, 8, 0), local(2026, 6, 10, 8, 0).toSecsSinceEpoch()},
        // Summer to winter time on 25 October 2026: 02:30 is shown twice,
        // first at 00:30 UTC.
        {"shown twice: the first showing", QTime(2, 30), local(2026, 10, 25, 1, 0),
         QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toSecsSinceEpoch()},
        {"after the first showing: tomorrow, not the second one", QTime(2, 30),
         QDateTime(QDate(2026, 10, 25), QTime(0, 30, 1), Qt::UTC),
         local(2026, 10, 26, 2, 30).toSecsSinceEpoch()},
        {"the day after the change uses its own offset", QTime(8, 0), local(2026, 10, 24, 9, 0),
         QDateTime(QDate(2026, 10, 25), QTime(7, 0), Qt::UTC).toSecsSinceEpoch()},
        // Winter to summer time on 29 March 2026: 02:30 is skipped; the jump
        // to 03:00 (01:00 UTC) shows it.
        {"skipped: the moment of the jump", QTime(2, 30), local(2026, 3, 29, 1, 0),
         QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC).toSecsSinceEpoch()},
    };
    // Compared as seconds since the epoch, so two moments that read the same on a local clock but
    // differ in offset count as different.
    for (const Case &c : cases)
        EXPECT_EQ(FindLocalTime(c.point, c.now).toSecsSinceEpoch(), c.dueUtc)
            << c.what << ": " << qPrintable(FindLocalTime(c.point, c.now).toUTC().toString(Qt::ISODate));
}

// ---- The clock-time timer driver

namespace {

// The evening command stands before the morning one, so tests that expect 8:00 at index 0 also
// show that points are sorted. Of the five commands of `day` only these two give points, and
// `empty` is a timer that has none at all.
const char *kTwoPoints =
    "<driver name=\"clocktimer\">"
    "<timer id=\"day\">"
    "<command id=\"20:00\" type=\"internal\"><action>writetostatus</action><data>evening</data></command>"
    "<command id=\"8:00\" type=\"internal\"><action>writetostatus</action><data>morning</data></command>"
    "<command id=\"0:00\" type=\"internal\"><action>writetostatus</action><data>midnight</data></command>"
    "<command id=\"24:00\" type=\"internal\"><action>writetostatus</action><data>never</data></command>"
    "<command id=\"nonsense\" type=\"internal\"><action>writetostatus</action><data>never</data></command>"
    "</timer>"
    "<timer><command id=\"9:00\"/></timer>"
    "<timer id=\"empty\"/>"
    "</driver>";

class ClockTimerTest : public ::testing::Test
{
protected:
    // The settings are kept in the fixture so that a test can edit the tree the driver was made
    // from. The clock lambda reads `now` at each call. A second call replaces the settings, so the
    // loops below let the earlier driver go out of scope first.
    std::unique_ptr<TDrv24Timer> make(const char *settingsXml)
    {
        settings = Node(QString::fromUtf8(settingsXml));
        auto d = std::make_unique<TDrv24Timer>(settings.node(), [this] { return now; });
        queue.install(*d);
        return d;
    }
    // Gives the `data` text of each queued command in the order of the queue, which tells the
    // points of `kTwoPoints` apart.
    QStringList queuedData() const
    {
        QStringList out;
        for (const Queued &q : queue.items()) {
            const xml::OwnedNode n = Node(q.xml);
            out << xml::ReadString(n.node(), "data");
        }
        return out;
    }

    xml::OwnedNode settings;
    QDateTime now = QDateTime(QDate(2026, 6, 10), QTime(12, 0));
    QueueRecorder queue;
};

} // namespace

TEST_F(ClockTimerTest, PointsFromTheSettings)
{
    const auto driver = make(kTwoPoints);
    EXPECT_EQ(driver->TimerCount(), 2) << "a timer without an id is skipped";
    TClockTimer *day = driver->FindTimer(QStringLiteral("DAY"));
    ASSERT_NE(day, nullptr);
    ASSERT_EQ(day->PointCount(), 2) << "midnight, 24:00 and malformed times never run";
    // Listed second in the settings, yet first here.
    EXPECT_EQ(day->GetTimeofPoint(0), QTime(8, 0));
    EXPECT_EQ(day->GetTimeofPoint(1), QTime(20, 0));
    // An index past the end gives midnight. That cannot be mistaken for a real point, as midnight
    // is never accepted as one.
    EXPECT_EQ(day->GetTimeofPoint(2), QTime(0, 0));
    // The settings do hold a timer without an id, but it cannot be reached by an empty one.
    EXPECT_EQ(driver->FindTimer(QString()), nullptr);
}

TEST_F(ClockTimerTest, LaterTimerOfTheSameIdReplacesTheEarlier)
{
    const auto driver = make("<driver><timer id=\"a\"><command id=\"7:00\"/></timer>"
                             "<timer id=\"A\"><command id=\"9:00\"/><command id=\"10:00\"/></timer></driver>");
    ASSERT_EQ(driver->TimerCount(), 1);
    // Two points, not three: the later timer takes the place of the earlier one instead of adding
    // to it.
    EXPECT_EQ(driver->FindTimer(QStringLiteral("a"))->PointCount(), 2);
}

TEST_F(ClockTimerTest, RunTimeSliceEventsQueuesTheSliceThatHoldsNow)
{
    struct Case
    {
        QTime at;
        const char *queued;
    };
    // At 6:00 neither point has been reached that day, so the slice is the one that began at 20:00
    // the day before, hence "evening". At exactly 8:00 or 20:00 the new slice already holds.
    for (const Case &c : {Case{QTime(12, 0), "morning"}, Case{QTime(6, 0), "evening"},
                          Case{QTime(20, 0), "evening"}, Case{QTime(8, 0), "morning"}}) {
        // The recorder is shared by all rows, and the checks below expect exactly one command.
        queue.clear();
        now = QDateTime(QDate(2026, 6, 10), c.at);
        const auto driver = make(kTwoPoints);
        EXPECT_TRUE(Exec(*driver, QStringLiteral("<data><action>RunTimeSliceEvents</action></data>")));
        EXPECT_EQ(queuedData(), QStringList{QLatin1String(c.queued)}) << qPrintable(c.at.toString());
        EXPECT_EQ(queue.items().at(0).values, QStringList{QStringLiteral("day")});
        EXPECT_EQ(queue.items().at(0).names, QStringList{QStringLiteral("%timerid%")});
    }
}

TEST_F(ClockTimerTest, StartingArmsTheNextPoint)
{
    struct Case
    {
        QTime at;
        QDateTime due;
    };
    // Far ahead of the real clock, so that the armed threads only wait.
    const Case cases[] = {
        {QTime(21, 0), QDateTime(QDate(2099, 6, 11), QTime(8, 0))},
        {QTime(12, 0), QDateTime(QDate(2099, 6, 10), QTime(20, 0))},
    };
    for (const Case &c : cases) {
        now = QDateTime(QDate(2099, 6, 10), c.at);
        const auto driver = make(kTwoPoints);
        ASSERT_TRUE(Exec(*driver, QStringLiteral("<data><action>starttimers</action></data>")));
        TClockTimer *day = driver->FindTimer(QStringLiteral("day"));
        EXPECT_TRUE(day->HasThread());
        // At 21:00 both points of 10 June are past, so the first point of 11 June is armed. At
        // 12:00 it is 20:00 of the same day.
        EXPECT_EQ(day->ArmedFor(), c.due) << qPrintable(c.at.toString());
        EXPECT_FALSE(driver->FindTimer(QStringLiteral("empty"))->HasThread()) << "no points, no thread";
        EXPECT_TRUE(Exec(*driver, QStringLiteral("<data><action>stoptimers</action></data>")));
        // The timer object stays in the driver after the stop, so the pointer is still good; only
        // the thread is gone.
        EXPECT_FALSE(day->HasThread()) << "stoptimers returns after the thread ended";
    }
    EXPECT_EQ(queue.count(), 0u);
}

TEST_F(ClockTimerTest, SettingsChangeRebuildsTheTimersStopped)
{
    now = QDateTime(QDate(2099, 6, 10), QTime(12, 0));
    const auto driver = make(kTwoPoints);
    ASSERT_TRUE(Exec(*driver, QStringLiteral("<data><action>starttimers</action></data>")));
    xml::Node day = xml::ChildByAttribute(settings.node(), "timer", "id", QStringLiteral("day"));
    // Copies the 20:00 command, and the new id turns the copy into a point at 6:15. Together with
    // 8:00 and 20:00 that makes the three points expected below.
    xml::Node added = day.append_copy(day.first_child());
    xml::SetAttribute(added, "id", QStringLiteral("6:15"));
    EXPECT_TRUE(driver->SettingsChanged(QStringLiteral("clocktimer")));
    // Looked up only after the change, since the rebuild makes new timers and a pointer taken
    // earlier could not be relied on.
    TClockTimer *rebuilt = driver->FindTimer(QStringLiteral("day"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->PointCount(), 3);
    // The timers were running before the change. After it they need another `starttimers`.
    EXPECT_FALSE(rebuilt->HasThread());
}

TEST_F(ClockTimerTest, RefusedAndOtherRequests)
{
    const auto driver = make(kTwoPoints);
    QStringList from, to;
    EXPECT_FALSE(driver->ExecuteCmd(QStringLiteral("clocktimer"), xml::Node(), from, to));
    const xml::OwnedNode data = Node(QStringLiteral("<data><action>runtimesliceevents</action></data>"));
    // An empty driver name addresses no driver in particular. The call succeeds, but the action,
    // which would queue a command if sent to this driver by name, does nothing.
    EXPECT_TRUE(driver->ExecuteCmd(QString(), data.node(), from, to)) << "a broadcast";
    EXPECT_EQ(queue.count(), 0u);
    // `start` belongs to the interval timers and is refused here.
    EXPECT_FALSE(Exec(*driver, QStringLiteral("<data><action>start</action></data>")));
}

// A real wait on the wall clock: a point two seconds ahead fires from the
// timer's own thread, once.
TEST(ClockTimerThread, FiresAtItsTimeFromItsOwnThread)
{
    // The id below carries whole seconds only, so the real wait is between one and two seconds.
    // Set up at 10:00:00.700, the point is 10:00:02, not 10:00:02.700, and the check further down
    // cuts off the milliseconds for the same reason.
    const QDateTime due = QDateTime::currentDateTime().addSecs(2);
    const QString settingsXml =
        QStringLiteral("<driver><timer id=\"soon\"><command id=\"%1\" type=\"internal\">"
                       "<action>writetostatus</action><data>now</data></command></timer></driver>")
            .arg(due.time().toString(QStringLiteral("H:mm:ss")));
    const xml::OwnedNode settings = Node(settingsXml);
    TDrv24Timer driver(settings.node());
    QueueRecorder queue;
    queue.install(driver);
    ASSERT_TRUE(Exec(driver, QStringLiteral("<data><action>starttimers</action></data>")));
    ASSERT_TRUE(WaitUntil([&] { return queue.count() >= 1; }, 6000));
    const QDateTime firedAt = QDateTime::currentDateTime();
    EXPECT_GE(firedAt.toSecsSinceEpoch(), QDateTime(due.date(), due.time().addMSecs(-due.time().msec())).toSecsSinceEpoch());
    // The recorder notes the thread that delivered the command, and it must not be the one running
    // the test.
    EXPECT_NE(queue.items().at(0).thread, std::this_thread::get_id());
    EXPECT_EQ(queue.items().at(0).values, QStringList{QStringLiteral("soon")});
    // The one point is next due tomorrow (armed right after the command).
    TClockTimer *soon = driver.FindTimer(QStringLiteral("soon"));
    // `firedAt` lies slightly after the due time, so the same time tomorrow is a little less than
    // 24 hours away; 23 leaves room for that. The wait is needed because the timer's thread arms
    // the next point while this one goes on.
    EXPECT_TRUE(WaitUntil([&] { return soon->ArmedFor() > firedAt.addSecs(23 * 3600); }, 2000))
        << qPrintable(soon->ArmedFor().toString(Qt::ISODate));
    Pump(300);
    EXPECT_EQ(queue.count(), 1u);
    // Ends the thread before the locals go: `queue` was declared after `driver` and is destroyed
    // first, while a running thread could still deliver to it.
    EXPECT_TRUE(Exec(driver, QStringLiteral("<data><action>stoptimers</action></data>")));
}

// Each clock-time timer holds one descriptor, and a timer that the system
// cannot give says why: with 20 descriptors left, about 20 timers start.
TEST(ClockTimerLimits, EachTimerHoldsOneDescriptorAndAFailureTellsWhy)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int highest = 0;
    int open = 0;
    for (const QString &name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        highest = std::max(highest, name.toInt());
        ++open;
    }
    rlimit low = old;
    // The limit is one above the highest descriptor number allowed, not a number of open files, so
    // gaps below it can be used too. With 0, 1, 2 and 5 open the limit is 26 and `free` is 22: the
    // gaps 3 and 4, and the twenty from 6 to 25.
    low.rlim_cur = rlim_t(highest + 1 + 20);
    const int free = int(low.rlim_cur) - open;
    // The timers get its address, so it is declared before them and outlives them.
    const TSendCmd send;
    std::vector<std::unique_ptr<TClockTimer>> timers;
    QString failure;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    try {
        // Ten more than can fit, so the loop is meant to end in the exception, not by its count.
        for (int i = 0; i < free + 10; ++i)
            timers.push_back(std::make_unique<TClockTimer>(QString::number(i), &send, [] { return QDateTime::currentDateTime(); }));
    } catch (const EIntDrvException &e) {
        // The sanitizers need descriptors of their own to look at objects.
        setrlimit(RLIMIT_NOFILE, &old);
        failure = e.message();
    }
    // Needed for the way without an exception, and harmless after the catch block has done the
    // same. The limit holds for the whole process, so it is put back before anything is checked.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_GE(int(timers.size()), free - 2);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Could not create timer ("))) << qPrintable(failure);
}
