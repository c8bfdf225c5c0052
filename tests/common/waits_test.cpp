#include "core/common/waits.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

class Waits : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_thread.joinable())
            m_thread.join();
        SetProgramEnding(false);
    }

    // Runs `f` on another thread after `delay`.
    template<typename F>
    void later(std::chrono::milliseconds delay, F f)
    {
        m_thread = std::thread([delay, f] {
            std::this_thread::sleep_for(delay);
            f();
        });
    }

    std::thread m_thread;
};

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

} // namespace

TEST_F(Waits, CancelFromAnotherThreadEndsARunningSleep)
{
    later(50ms, [] { CancelSleep(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(SleepWithMessages(10000));
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(Waits, CancelBeforeASleepDoesNotShortenIt)
{
    EXPECT_TRUE(CancelSleep());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(SleepWithMessages(150));
    EXPECT_GE(clock.elapsed(), 149);
}

TEST_F(Waits, SleepRunsItsTime)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(SleepWithMessages(120));
    EXPECT_GE(clock.elapsed(), 119);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(Waits, ZeroSleepReturnsAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(SleepWithMessages(0));
    EXPECT_TRUE(SleepWithMessages(-5));
    EXPECT_LT(clock.elapsed(), 50);
}

TEST_F(Waits, EventsAreProcessedDuringAWait)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    EXPECT_TRUE(SleepWithMessages(200));
    EXPECT_GE(ticks, 5);

    // A handler that runs inside the wait ends it.
    WaitEvent done;
    bool ran = false;
    QTimer::singleShot(20, [&] {
        ran = true;
        done.set();
    });
    EXPECT_TRUE(WaitForHandle(done));
    EXPECT_TRUE(ran);
}

TEST_F(Waits, EndingProgramEndsEveryWait)
{
    WaitEvent never;
    QTimer::singleShot(20, [] { SetProgramEnding(true); });
    EXPECT_FALSE(WaitForHandle(never));

    // Also when the flag comes from another thread, and a signalled event
    // does not win over it.
    SetProgramEnding(false);
    later(30ms, [] { SetProgramEnding(true); });
    EXPECT_FALSE(SleepWithMessages(10000));
    m_thread.join();

    WaitEvent set;
    set.set();
    WaitEvent *const both[] = {&never, &set};
    EXPECT_EQ(WaitForHandles(both), -2);
    EXPECT_FALSE(WaitForHandle(set));
    EXPECT_FALSE(SleepWithMessages(0));
}

TEST_F(Waits, WaitForHandlesGivesTheIndex)
{
    WaitEvent a, b, c;
    WaitEvent *const events[] = {&a, &b, &c};
    later(30ms, [&c] { c.set(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(WaitForHandles(events), 2);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(c.isSet()); // an auto-reset event is consumed

    b.set();
    c.set();
    EXPECT_EQ(WaitForHandles(events), 1); // the lowest signalled index
    EXPECT_EQ(WaitForHandles(events), 2);

    WaitEvent manual(true);
    WaitEvent *const withManual[] = {nullptr, &manual};
    manual.set();
    EXPECT_EQ(WaitForHandles(withManual), 1);
    EXPECT_EQ(WaitForHandles(withManual), 1); // stays set until reset
    manual.reset();
    EXPECT_FALSE(manual.isSet());

    EXPECT_EQ(WaitForHandles({}), -1);
}

TEST_F(Waits, TimeoutVariant)
{
    WaitEvent never;
    WaitEvent *const events[] = {&never};
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(WaitForHandlesTimeout(events, 60), kWaitTimedOut);
    EXPECT_GE(clock.elapsed(), 59);
    never.set();
    EXPECT_EQ(WaitForHandlesTimeout(events, 10000), 0);
}

TEST_F(Waits, WaitingDoesNotSpin)
{
    const double before = ThreadCpuMs();
    EXPECT_TRUE(SleepWithMessages(300));
    WaitEvent e;
    later(300ms, [&e] { e.set(); });
    EXPECT_TRUE(WaitForHandle(e));
    EXPECT_LT(ThreadCpuMs() - before, 150.0);
}

TEST_F(Waits, ProcessEndSetsAnEvent)
{
    QProcess process;
    WaitEvent ended;
    QObject::connect(&process, &QProcess::finished, [&ended] { ended.set(); });
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
    ASSERT_TRUE(WaitForHandle(ended));
    EXPECT_EQ(process.exitCode(), 3);
}

// Two threads hand a turn back and forth, each set racing the other's start
// of a wait. A `set` that found nobody waiting wakes nobody, so one that
// raced a wait in the wrong order would leave it asleep: here that shows as
// a round that ran into its time limit.
TEST_F(Waits, SetRacingTheStartOfAWaitIsNeverLost)
{
    constexpr int kRounds = 2000;
    WaitEvent ping;
    WaitEvent pong;
    std::atomic<int> lost{0};
    m_thread = std::thread([&] {
        WaitEvent *const events[] = {&ping};
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForHandlesTimeout(events, 5000) != 0)
                ++lost;
            pong.set();
        }
    });
    WaitEvent *const events[] = {&pong};
    int timedOut = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping.set();
        if (WaitForHandlesTimeout(events, 5000) != 0)
            ++timedOut;
    }
    m_thread.join();
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(lost.load(), 0);
}
