// The per-user single-instance guard, with two guards in one process standing
// in for two program starts.
#include "core/main/startup/singleinstance.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QSysInfo>

using namespace korvel;

namespace {

// Counts the bring-to-front requests that reach a guard.
class RaiseCounter
{
public:
    explicit RaiseCounter(TSingleInstance &guard)
    {
        // The guard is the connection's context object, so the slot lasts as long as the guard,
        // not as long as this counter. Declare the counter after its guard, and run no events once
        // the counter is gone.
        QObject::connect(&guard, &TSingleInstance::bringToFrontRequested, &guard, [this] { ++m_count; });
    }
    // Processes events until a request arrived or `ms` passed.
    bool wait(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        // The count is not reset, so a wait after an earlier request returns at once.
        while (m_count == 0 && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return m_count > 0;
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

} // namespace

TEST(SingleInstance, SecondStartFindsTheFirstAndAsksItToComeToTheFront)
{
    // Both guards get the same name and folder; that is what makes them compete.
    test::ScratchDir runtime;
    TSingleInstance first(QStringLiteral("guard"), runtime.path());
    ASSERT_EQ(first.Acquire(), TSingleInstance::TResult::First);
    RaiseCounter raised(first);

    TSingleInstance second(QStringLiteral("guard"), runtime.path());
    ASSERT_EQ(second.Acquire(), TSingleInstance::TResult::Second);
    EXPECT_TRUE(second.NotifyFirstInstance(3000));
    EXPECT_TRUE(raised.wait(3000));
    // wait() stops at the first request, so this catches a duplicate only if it was handled by
    // then.
    EXPECT_EQ(raised.count(), 1);
}

TEST(SingleInstance, GuardIsGoneWithItsOwner)
{
    test::ScratchDir runtime;
    {
        // The inner scope destroys the first guard before the next one calls Acquire().
        TSingleInstance first(QStringLiteral("guard"), runtime.path());
        ASSERT_EQ(first.Acquire(), TSingleInstance::TResult::First);
    }
    TSingleInstance next(QStringLiteral("guard"), runtime.path());
    EXPECT_EQ(next.Acquire(), TSingleInstance::TResult::First);
}

TEST(SingleInstance, LockOfAProcessThatDiedIsTakenOver)
{
    test::ScratchDir runtime;
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(5000));
    // The id is read while the process is still known, because QProcess gives 0 once it has ended.
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    QFile lock(runtime.file(QStringLiteral("guard.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Three lines: process id, program name, host name. The host is this machine, so that the id
    // refers to a process here.
    lock.write(QByteArray::number(deadPid) + "\nKorvel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // A socket file left behind by the crash does not stop the new listener.
    runtime.write(QStringLiteral("guard.sock"), "stale");

    TSingleInstance restarted(QStringLiteral("guard"), runtime.path());
    ASSERT_EQ(restarted.Acquire(), TSingleInstance::TResult::First);
    RaiseCounter raised(restarted);
    // A takeover must also leave a working listener, so a second start has to find and raise it.
    TSingleInstance second(QStringLiteral("guard"), runtime.path());
    ASSERT_EQ(second.Acquire(), TSingleInstance::TResult::Second);
    EXPECT_TRUE(second.NotifyFirstInstance(3000));
    EXPECT_TRUE(raised.wait(3000));
}

TEST(SingleInstance, OtherRequestsDoNotRaiseTheWindow)
{
    test::ScratchDir runtime;
    TSingleInstance first(QStringLiteral("guard"), runtime.path());
    ASSERT_EQ(first.Acquire(), TSingleInstance::TResult::First);
    RaiseCounter raised(first);

    QLocalSocket peer;
    // A plain socket can send a line that NotifyFirstInstance() would not.
    peer.connectToServer(first.socketPath());
    ASSERT_TRUE(peer.waitForConnected(2000));
    peer.write("shutdown\n");
    peer.flush();
    // This runs the full 500 ms, during which the guard's events are processed.
    EXPECT_FALSE(raised.wait(500));
}

TEST(SingleInstance, UnusableFolderRunsUnguarded)
{
    test::ScratchDir dir;
    // A regular file stands where the folder should be, so nothing can be created below it.
    const QString file = dir.write(QStringLiteral("plain-file"), "x");
    TSingleInstance guard(QStringLiteral("guard"), file);
    EXPECT_EQ(guard.Acquire(), TSingleInstance::TResult::Unguarded);
}
