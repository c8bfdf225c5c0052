// The driver threads against the GUI thread (run under ThreadSanitizer too):
// programs ending while they are being terminated, and clock-time timers
// firing while they are restarted and their slices run.
#include "intdrivers/driverfixture.h"
#include "intdrivers/launcher/drvrunprog.h"
#include "intdrivers/timers/drv24timer.h"

#include <gtest/gtest.h>

#include <set>

using namespace korvel;
using namespace korvel::test;

// Starts the same 24 program ids in each of three rounds and kills every second one while it is
// ending by itself. Whichever side wins, a kill that was answered True must rule out the exit
// command.
TEST(DriverThreadsStress, ProgramsEndingWhileTheyAreTerminated)
{
    TDrvRunProg driver{xml::Node()};
    QueueRecorder queue;
    queue.install(driver);
    constexpr int kPrograms = 24;
    std::set<QString> terminated;
    for (int round = 0; round < 3; ++round) {
        // The program `true` exits at once, so its end falls close to the terminate command below.
        // The dummy command is what the driver queues when a program ends normally.
        for (int i = 0; i < kPrograms; ++i)
            ASSERT_TRUE(Exec(driver, QStringLiteral("<data><action>executeprog</action><progid>p%1</progid>"
                                                    "<commandline>true</commandline><command type=\"dummy\"/></data>")
                                         .arg(i)));
        // Half of them are killed, racing with their own quick end.
        for (int i = 0; i < kPrograms; i += 2)
            if (Exec(driver, QStringLiteral("<data><action>terminateprog</action><progid>p%1</progid></data>").arg(i)))
                terminated.insert(QStringLiteral("p%1#%2").arg(i).arg(round));
        // The queue is read, and the ids are used again, only once no program is left running.
        ASSERT_TRUE(WaitUntil([&] { return driver.RunningCount() == 0; }, 10000));
        // A terminate answered False came too late; that id is not in the set and its exit command
        // is allowed. The keys carry the round, as in p4#1, because ids repeat.
        for (const Queued &q : queue.items()) {
            // A program that got the kill signal never runs its exit command.
            EXPECT_EQ(terminated.count(q.values.value(0) + u'#' + QString::number(round)), 0u);
        }
        // Items left over would be matched with the next round's number: p4 ending normally in
        // round 0 and killed in round 1 would look like a failure.
        queue.clear();
    }
}

TEST(DriverThreadsStress, ClockTimersFiringWhileRestarted)
{
    const QDateTime start = QDateTime::currentDateTime();
    QString commands;
    // A command's id is the clock time at which it is due. These are the next three full seconds,
    // so a start at 12:00:00.7 gives 12:00:01, 12:00:02 and 12:00:03.
    for (int s = 1; s <= 3; ++s)
        commands += QStringLiteral("<command id=\"%1\" type=\"dummy\"/>")
                        .arg(start.addSecs(s).time().toString(QStringLiteral("H:mm:ss")));
    // All four timers get the same times, so they come due together.
    QString timers;
    for (int t = 0; t < 4; ++t)
        timers += QStringLiteral("<timer id=\"t%1\">%2</timer>").arg(t).arg(commands);
    const xml::OwnedNode settings = Node(QStringLiteral("<driver>%1</driver>").arg(timers));
    TDrv24Timer driver(settings.node());
    QueueRecorder queue;
    queue.install(driver);
    ASSERT_TRUE(Exec(driver, QStringLiteral("<data><action>starttimers</action></data>")));
    // The times are cut to whole seconds and so lie at most 3 s after the start; 3.5 s lets all of
    // them pass.
    while (QDateTime::currentDateTime() < start.addMSecs(3500)) {
        ASSERT_TRUE(Exec(driver, QStringLiteral("<data><action>runtimesliceevents</action></data>")));
        QThread::msleep(20);
        // Restarts in the first 100 ms of a second, which is just when the commands come due, so
        // that stopping and firing overlap.
        if (QDateTime::currentDateTime().time().msec() < 100) {
            ASSERT_TRUE(Exec(driver, QStringLiteral("<data><action>stoptimers</action></data>")));
            ASSERT_TRUE(Exec(driver, QStringLiteral("<data><action>starttimers</action></data>")));
        }
    }
    ASSERT_TRUE(Exec(driver, QStringLiteral("<data><action>stoptimers</action></data>")));
    // One command queued from another thread is enough. How many fire depends on how the restarts
    // fall, so no number is checked.
    bool fromThreads = false;
    for (const Queued &q : queue.items())
        fromThreads = fromThreads || q.thread != std::this_thread::get_id();
    EXPECT_TRUE(fromThreads);
}
