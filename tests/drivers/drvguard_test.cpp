// The host's re-entry guard: one operation at a time across threads, a
// nested one on the holding thread fails at once, and a thread that waits
// is let in when the holder leaves.
#include "core/drivers/drvguard.h"
#include "core/drivers/pluginhost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

QString collisionOf(TCollisionGuard &guard, const char *word, int timeoutMs)
{
    try {
        guard.Enter(word, timeoutMs);
        guard.Leave();
        return {};
    } catch (const EManagerError &e) {
        return e.message();
    }
}

} // namespace

TEST(CollisionGuard, NestedEntryOnTheHoldingThreadFailsAtOnce)
{
    TCollisionGuard guard;
    guard.Enter("Exec", TCollisionGuard::kWaitForever);
    EXPECT_TRUE(guard.HeldByThisThread());
    EXPECT_EQ(collisionOf(guard, "Lock", TCollisionGuard::kWaitForever), "Call collision (Lock)");
    guard.Leave();
    EXPECT_FALSE(guard.HeldByThisThread());
    EXPECT_EQ(collisionOf(guard, "Lock", TCollisionGuard::kWaitForever), QString());
}

TEST(CollisionGuard, AnotherThreadWaitsItsTimeThenCollidesOrGetsIn)
{
    TCollisionGuard guard;
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        guard.Enter("Load", TCollisionGuard::kWaitForever);
        held.set_value();
        release.get_future().wait();
        guard.Leave();
    });
    held.get_future().wait();
    EXPECT_FALSE(guard.HeldByThisThread());
    EXPECT_EQ(collisionOf(guard, "Exec", TCollisionGuard::kCollisionWaitMs), "Call collision (Exec)");

    // A waiter without limit gets in once the holder leaves.
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        guard.Enter("Stop", TCollisionGuard::kWaitForever);
        entered = true;
        guard.Leave();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered);
    release.set_value();
    holder.join();
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(collisionOf(guard, "Exec", TCollisionGuard::kCollisionWaitMs), QString());
}

// Threads that take turns as fast as they can: never two inside, and no
// wake-up lost (a lost one leaves a thread waiting for ever).
TEST(CollisionGuard, ThreadsTakingTurnsAreAdmittedOneAtATime)
{
    TCollisionGuard guard;
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    long long count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                guard.Enter("Exec", TCollisionGuard::kWaitForever);
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                ++count;
                inside.fetch_sub(1);
                guard.Leave();
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(count, kThreads * kRounds);
    EXPECT_FALSE(guard.HeldByThisThread());
}
