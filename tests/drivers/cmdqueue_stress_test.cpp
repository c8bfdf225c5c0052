// Driver threads make nodes and queue them while the GUI thread pops and
// waits. Bounded to about a second; also meant for the ThreadSanitizer build.
#include "core/drivers/cmddispatch.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"

#include "core/common/waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 1500;

const TTempNodeList kNodes;

// Ends every wait as if the program were closing when the test runs far
// over its time, so that a lost wake-up fails the test instead of hanging it.
class HangGuard
{
public:
    explicit HangGuard(std::chrono::seconds limit)
        : m_thread([limit](std::stop_token stop) {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(10ms);
            if (!stop.stop_requested())
                SetProgramEnding(true);
        })
    {
    }
    ~HangGuard()
    {
        m_thread.request_stop();
        m_thread.join();
        SetProgramEnding(false);
    }

private:
    std::jthread m_thread;
};

TEST(CmdQueueStress, EveryNodePopsExactlyOnce)
{
    std::atomic<int> cancels{0};
    TCmdQueue queue([&cancels] { ++cancels; });

    std::vector<std::jthread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&queue, t] {
            for (int i = 0; i < kPerThread; ++i) {
                xml::OwnedNode node = (i % 3 == 0)
                    ? kNodes.AddIntDrvCmd("tick", "timer", {"seq", QString::number(i)})
                    : kNodes.AddRefCmd({QString::number(t), QString::number(i)});
                xml::SetAttribute(node.node(), "sendid", QString::number(t * kPerThread + i));
                if (i % 5 == 0)
                    DispatchCommandNode(queue, std::move(node), true);
                else
                    queue.Push(std::move(node));
            }
        });
    // A sleep action fills and clears its lists while commands arrive.
    std::jthread lists([&queue](std::stop_token stop) {
        for (int round = 0; !stop.stop_requested(); ++round) {
            if (round % 2)
                queue.FillYesList("tick, fire");
            else
                queue.FillNoList("tick");
            queue.ClearYesList();
            queue.ClearNoList();
        }
    });

    HangGuard guard(20s);
    std::vector<int> seen(size_t(kThreads * kPerThread), 0);
    int popped = 0;
    while (popped < kThreads * kPerThread) {
        ASSERT_TRUE(queue.WaitForCmd()) << "stuck after " << popped;
        while (xml::OwnedNode node = queue.Pop()) {
            const int id = xml::AttributeText(node.node(), "sendid").toInt();
            ASSERT_TRUE(id >= 0 && id < int(seen.size()));
            ++seen[size_t(id)];
            ++popped;
        }
    }
    lists.request_stop();
    EXPECT_EQ(popped, kThreads * kPerThread);
    for (size_t id = 0; id < seen.size(); ++id)
        ASSERT_EQ(seen[id], 1) << "sendid " << id;
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(CmdQueueStress, CompletionsFindTheirWaitsAmongCommands)
{
    constexpr int kCommands = 200;
    TCmdQueue queue([] {});
    std::atomic<int32_t> running{0};

    // The plug-in: completes the running command, and at once a background
    // command that nobody waits for.
    std::jthread plugin([&](std::stop_token stop) {
        int32_t last = 0;
        while (!stop.stop_requested()) {
            const int32_t handle = running;
            if (handle == last) {
                std::this_thread::yield();
                continue;
            }
            DeliverCommandResult(queue, kNodes, handle, 3, handle % 2 ? 0 : -1, "odd");
            DeliverCommandResult(queue, kNodes, 0x40000 + handle, 3, 0);
            last = handle;
        }
    });
    std::vector<std::jthread> producers;
    for (int t = 0; t < 2; ++t)
        producers.emplace_back([&queue] {
            for (int i = 0; i < 500; ++i)
                queue.Push(kNodes.AddInputEvent("moverel", 5, "next"));
        });

    HangGuard guard(20s);
    for (int32_t handle = 1; handle <= kCommands; ++handle) {
        queue.ResetCmdCompleted();
        running = handle;
        bool result = handle % 2 == 0;
        ASSERT_TRUE(queue.WaitForCmdComplete(handle, true, result)) << handle;
        EXPECT_EQ(result, handle % 2 == 1) << handle;
        if (handle % 20 == 0)
            while (queue.Pop()) {
            }
    }
}

} // namespace
