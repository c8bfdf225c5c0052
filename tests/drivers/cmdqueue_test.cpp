// The command queue: order, the action lists that end a sleep, and the
// meeting of a running plug-in command with its completion.
#include "core/drivers/cmddispatch.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"

#include "core/common/waits.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// The node factory sits at namespace scope, so the capture-less lambdas in the case tables below
// and the helper threads can all use the same one.
const TTempNodeList kNodes;

xml::OwnedNode internal(const QString &action) { return kNodes.AddInternalEvent(action); }

QString actionOf(xml::Node command) { return xml::ReadString(command, "action"); }

// Runs `step` on a thread of its own after `delay`, as a plug-in's thread
// would; the thread is joined when the returned object goes.
std::jthread after(std::chrono::milliseconds delay, std::function<void()> step)
{
    // The delay and the step are held by value because the thread outlives this call. What the
    // step itself refers to must outlive the thread, so tests declare their queue before the
    // returned object and the join comes first.
    return std::jthread([delay, step = std::move(step)] {
        std::this_thread::sleep_for(delay);
        step();
    });
}

// Ends every wait as if the program were closing when a test runs far over
// its time, so that a lost completion fails the test instead of hanging it.
class HangGuard
{
public:
    // The thread polls every 5 ms, so a test that finishes early waits only for about one sleep
    // when the guard goes.
    explicit HangGuard(std::chrono::milliseconds limit = 5s)
        : m_thread([this, limit](std::stop_token stop) {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(5ms);
            // The loop ends for either of two reasons. Only when time ran out, not when the
            // destructor asked for a stop, may the ending flag be raised.
            if (!stop.stop_requested())
                SetProgramEnding(true);
        })
    {
    }
    // The order matters. The member's own destructor would also stop and join, but only after this
    // body, and a thread still running then could raise the flag after it was lowered and so end
    // the waits of later tests.
    ~HangGuard()
    {
        m_thread.request_stop();
        m_thread.join();
        SetProgramEnding(false);
    }

private:
    std::jthread m_thread;
};

// A plug-in's report of the end of `handle`; negative results are failures.
void complete(TCmdQueue &queue, int32_t handle, int32_t result)
{
    // A fatal assertion returns from the function it stands in, which is why this helper must
    // return void. The caller runs on after a failure here.
    ASSERT_TRUE(DeliverCommandResult(queue, kNodes, handle, 6, result, "failed"));
}

// Each PushFirst goes ahead of everything already queued, including earlier PushFirst calls. With
// a, b at the tail and then c, d at the head, the order becomes d, c, a, b.
TEST(CmdQueue, PushFirstRunsLastPushedFirst)
{
    TCmdQueue queue;
    queue.Push(internal("a"));
    queue.Push(internal("b"));
    queue.PushFirst(internal("c"));
    queue.PushFirst(internal("d"));
    EXPECT_EQ(actionOf(queue.Peek()), "d");
    QStringList order;
    // Pop on an empty queue gives an empty node, which converts to false and ends the loop.
    while (xml::OwnedNode node = queue.Pop())
        order << actionOf(node.node());
    EXPECT_EQ(order, QStringList({"d", "c", "a", "b"}));
    EXPECT_FALSE(queue.Peek());
    EXPECT_FALSE(queue.Pop());
}

// Both pushes refuse the node by returning false: one gets a node made with no name, the other a
// holder that owns nothing.
TEST(CmdQueue, EmptyNodeIsNotQueued)
{
    TCmdQueue queue;
    EXPECT_FALSE(queue.Push(kNodes.AddNode("")));
    EXPECT_FALSE(queue.PushFirst(xml::OwnedNode()));
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(CmdQueue, WaitForCmdEndsWhenAThreadQueues)
{
    HangGuard guard;
    TCmdQueue queue;
    // Declared after the queue, so the thread is joined before the queue it pushes to is
    // destroyed.
    auto plugin = after(30ms, [&] { queue.Push(internal("execute")); });
    EXPECT_TRUE(queue.WaitForCmd());
    EXPECT_EQ(actionOf(queue.Peek()), "execute");
}

// ---------------------------------------------------------------------------
// The yes and no lists of a running sleep

struct SleepCase
{
    const char *name;
    std::function<void(TCmdQueue &)> fill;
    const char *action; // nullptr: a command without `action`
    bool endsSleep;
};

// The fixture holds no state; each case brings its own way of filling the lists and the outcome
// expected from them.
class SleepLists : public testing::TestWithParam<SleepCase>
{
};

// The callback stands in for cancelling a sleep, so it can be counted without sleeping. Push and
// PushFirst must both consult the lists, and a match does not use the list up, hence two cancels
// or none.
TEST_P(SleepLists, EndSleepOnMatchingCommands)
{
    const SleepCase &c = GetParam();
    int cancels = 0;
    TCmdQueue queue([&cancels] { ++cancels; });
    c.fill(queue);
    auto command = [&] { return c.action ? internal(c.action) : kNodes.AddEvent("dummy"); };
    queue.Push(command());
    queue.PushFirst(command());
    EXPECT_EQ(cancels, c.endsSleep ? 2 : 0);
    EXPECT_EQ(queue.Count(), 2); // the command is queued either way
}

// A yes list cancels only for listed actions; a no list cancels for everything else, commands
// without an action included. Filling one list empties the other: after no "moverel" and then yes
// "select", "execute" would still cancel if the no list had stayed. Filling with empty text
// changes nothing, so "fire" still matches.
const SleepCase kSleepCases[] = {
    {"YesListMatchesIgnoringCase", [](auto &q) { q.FillYesList("select, fire"); }, "FIRE", true},
    {"YesListOtherAction", [](auto &q) { q.FillYesList("select, fire"); }, "moverel", false},
    {"YesListNoAction", [](auto &q) { q.FillYesList("select, fire"); }, nullptr, false},
    {"NoListListedAction", [](auto &q) { q.FillNoList("moverel"); }, "MoveRel", false},
    {"NoListOtherAction", [](auto &q) { q.FillNoList("moverel"); }, "execute", true},
    {"NoListNoAction", [](auto &q) { q.FillNoList("moverel"); }, nullptr, true},
    {"NoLists", [](auto &) {}, "fire", false},
    {"YesFillEmptiesNoList", [](auto &q) { q.FillNoList("moverel"); q.FillYesList("select"); }, "execute", false},
    {"NoFillEmptiesYesList", [](auto &q) { q.FillYesList("execute"); q.FillNoList("execute"); }, "execute", false},
    {"ClearedYesList", [](auto &q) { q.FillYesList("fire"); q.ClearYesList(); }, "fire", false},
    {"ClearedNoList", [](auto &q) { q.FillNoList("fire"); q.ClearNoList(); }, "select", false},
    {"EmptyTextKeepsList", [](auto &q) { q.FillYesList("fire"); q.FillYesList(""); }, "fire", true},
};

// The case names become part of the test names, so they must be unique and hold only characters
// that GoogleTest accepts there, which rules out spaces.
INSTANTIATE_TEST_SUITE_P(Cases, SleepLists, testing::ValuesIn(kSleepCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Splitting " a , ,b," at the commas gives four pieces; after trimming, two are empty and only a
// and b count. Empty text answers -1, which keeps it apart from any count of entries.
TEST(SleepLists, FillCountsTrimmedEntries)
{
    TCmdQueue queue([] {});
    EXPECT_EQ(queue.FillYesList("select, fire"), 2);
    EXPECT_EQ(queue.FillNoList(" a , ,b,"), 2);
    EXPECT_EQ(queue.FillNoList(""), -1);
}

// Without a callback of its own, the queue ends the real sleep. "moverel" is not listed and must
// let it run; "Fire" ends it.
TEST(SleepLists, QueuedCommandEndsARunningSleep)
{
    TCmdQueue queue;
    queue.FillYesList("fire");
    QElapsedTimer clock;
    clock.start();
    {
        auto plugin = after(50ms, [&] {
            queue.Push(internal("moverel"));
            queue.Push(internal("Fire"));
        });
        // The sleep returns true here and also in the next test, where it runs its full time, so
        // only the clock shows whether it was cut short.
        EXPECT_TRUE(SleepWithMessages(10000));
    }
    // The block above has joined the thread by now, so both pushes are complete when the commands
    // are counted.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(queue.Count(), 2);
}

TEST(SleepLists, OtherCommandsLetTheSleepRun)
{
    TCmdQueue queue;
    queue.FillYesList("fire");
    QElapsedTimer clock;
    clock.start();
    auto plugin = after(20ms, [&] { queue.Push(internal("moverel")); });
    EXPECT_TRUE(SleepWithMessages(300));
    // The bound is 10 ms below the sleep to leave room for timer granularity.
    EXPECT_GE(clock.elapsed(), 290);
}

// ---------------------------------------------------------------------------
// Waiting for completions

TEST(CompletionWait, BlockingWaitOutlastsQueuedCommands)
{
    // Declared first and so destroyed last, the guard also covers the joins of the helper threads.
    HangGuard guard;
    TCmdQueue queue;
    QElapsedTimer clock;
    clock.start();
    auto command = after(20ms, [&] { queue.Push(internal("execute")); });
    // The command arrives at 20 ms and the completion at 150 ms, so an elapsed time of at least
    // 140 ms shows that the command did not end the wait.
    auto completion = after(150ms, [&] { complete(queue, 7, -3); });
    bool result = true;
    EXPECT_TRUE(queue.WaitForCmdComplete(7, true, result));
    EXPECT_FALSE(result);
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_EQ(queue.Count(), 1);
}

// The second argument decides: with false, a queued command ends the wait, which then returns
// false and overwrites the result with true.
TEST(CompletionWait, NonBlockingWaitGivesWayToAQueuedCommand)
{
    HangGuard guard;
    TCmdQueue queue;
    QElapsedTimer clock;
    clock.start();
    {
        auto command = after(20ms, [&] { queue.Push(internal("execute")); });
        // Leaving the block joins this thread, so the completion has been delivered before the
        // second wait below starts, and that wait finds it already held.
        auto completion = after(400ms, [&] { complete(queue, 7, -3); });
        bool result = false;
        EXPECT_FALSE(queue.WaitForCmdComplete(7, false, result));
        EXPECT_TRUE(result); // an interrupted command counts as successful
        EXPECT_LT(clock.elapsed(), 400);
        // The command loop still sees the command that cut the wait short.
        EXPECT_TRUE(queue.WaitForCmd());
        // The popped node is a temporary that lives until the end of the full expression, long
        // enough for its action to be read.
        EXPECT_EQ(actionOf(queue.Pop().node()), "execute");
    }
    // The late completion is still there for whoever asks for it.
    bool result = true;
    EXPECT_TRUE(queue.WaitForCmdComplete(7, true, result));
    EXPECT_FALSE(result);
}

TEST(CompletionWait, NonBlockingWaitEndsWithItsCompletion)
{
    HangGuard guard;
    TCmdQueue queue;
    // Commands that were popped leave no stale signal behind.
    queue.Push(internal("execute"));
    // With this command gone, the non-blocking wait has no reason to give way and must last until
    // the completion for 7.
    ASSERT_TRUE(queue.Pop());
    auto completion = after(30ms, [&] { complete(queue, 7, 0); });
    bool result = false;
    EXPECT_TRUE(queue.WaitForCmdComplete(7, false, result));
    EXPECT_TRUE(result);
}

TEST(CompletionWait, CompletionBeforeTheWaitIsKept)
{
    HangGuard guard;
    // A plug-in may finish while it is still being handed the command.
    TCmdQueue queue;
    // The reset comes before the command would be handed over. Whatever is delivered after it must
    // still reach the wait, even if the wait starts later.
    queue.ResetCmdCompleted();
    complete(queue, 7, -1);
    bool result = true;
    EXPECT_TRUE(queue.WaitForCmdComplete(7, true, result));
    EXPECT_FALSE(result);
}

// A completion that must not be taken for the one of handle 7.
struct Stranger
{
    const char *name;
    std::function<xml::OwnedNode()> make;
};

class CompletionStrangers : public testing::TestWithParam<Stranger>
{
};

// The strangers all report success, while the true completion reports -1. Taking a stranger would
// therefore show twice: in a true result and in an end after about 20 ms instead of 150.
TEST_P(CompletionStrangers, DoNotEndABlockingWait)
{
    HangGuard guard;
    TCmdQueue queue;
    QElapsedTimer clock;
    clock.start();
    auto stranger = after(20ms, [&] { queue.CmdCompleted(GetParam().make()); });
    auto own = after(150ms, [&] { complete(queue, 7, -1); });
    bool result = true;
    EXPECT_TRUE(queue.WaitForCmdComplete(7, true, result));
    EXPECT_FALSE(result);
    EXPECT_GE(clock.elapsed(), 140);
}

const Stranger kStrangers[] = {
    {"OtherHandle", [] { return kNodes.AddCommandResult(8, 6, 0); }},
    {"MissingId", [] {
         xml::OwnedNode node = kNodes.AddNode("commandresult");
         xml::WriteString(node.node(), "result", "True");
         return node;
     }},
    {"UnreadableId", [] {
         // This is a proper completion for 7 in all but its id, so only the unreadable id can keep
         // it from matching.
         xml::OwnedNode node = kNodes.AddCommandResult(7, 6, 0);
         xml::SetAttribute(node.node(), "id", "seven");
         return node;
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, CompletionStrangers, testing::ValuesIn(kStrangers),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CompletionWait, CompletionsOfTwoHandlesAreBothKept)
{
    HangGuard guard;
    // Both completions arrive before anyone reads; in either order, and read
    // in either order, each wait gets its own result.
    for (const bool aFirst : {true, false}) {
        for (const bool readAFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "aFirst " << aFirst << " readAFirst " << readAFirst);
            TCmdQueue queue;
            if (aFirst) {
                complete(queue, 0x10001, -2);
                complete(queue, 0x10002, 0);
            } else {
                complete(queue, 0x10002, 0);
                complete(queue, 0x10001, -2);
            }
            // Both variables start with the opposite of the expected result, so a wait that left
            // its output untouched would be noticed.
            bool resultA = true;
            bool resultB = false;
            if (readAFirst) {
                EXPECT_TRUE(queue.WaitForCmdComplete(0x10001, true, resultA));
                EXPECT_TRUE(queue.WaitForCmdComplete(0x10002, true, resultB));
            } else {
                EXPECT_TRUE(queue.WaitForCmdComplete(0x10002, true, resultB));
                EXPECT_TRUE(queue.WaitForCmdComplete(0x10001, true, resultA));
            }
            EXPECT_FALSE(resultA);
            EXPECT_TRUE(resultB);
        }
    }
}

// The dropped completion reports success and the fresh one failure, so the false result shows
// which was read. The wait is non-blocking so that a command left in the queue would also show, by
// making it return false.
TEST(CompletionWait, ClearDropsCommandsAndCompletions)
{
    HangGuard guard;
    TCmdQueue queue;
    complete(queue, 7, 0);
    queue.Push(internal("execute"));
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    // Neither the cleared command nor the dropped completion ends this wait.
    auto fresh = after(60ms, [&] { complete(queue, 7, -1); });
    bool result = true;
    EXPECT_TRUE(queue.WaitForCmdComplete(7, false, result));
    EXPECT_FALSE(result);
}

TEST(CompletionWait, UnclaimedCompletionsAreBounded)
{
    HangGuard guard;
    TCmdQueue queue;
    const int32_t first = 0x20001;
    // The loop includes its upper bound and so delivers one completion more than the queue holds,
    // which pushes out the one for `first`.
    for (int32_t i = 0; i <= int32_t(TCmdQueue::kMaxHeldCompletions); ++i)
        complete(queue, first + i, 0);
    bool result = false;
    EXPECT_TRUE(queue.WaitForCmdComplete(first + int32_t(TCmdQueue::kMaxHeldCompletions), true, result));
    // The oldest was dropped: only a queued command ends its wait.
    auto command = after(30ms, [&] { queue.Push(internal("execute")); });
    // This wait must be non-blocking: with its completion gone, a blocking one would last until
    // the guard stepped in.
    EXPECT_FALSE(queue.WaitForCmdComplete(first, false, result));
}

// ---------------------------------------------------------------------------
// Nodes that plug-ins hand over

struct DispatchCase
{
    const char *name;
    std::function<xml::OwnedNode()> make;
    bool first;
    bool accepted;
    const char *head; // action at the head afterwards
};

class Dispatch : public testing::TestWithParam<DispatchCase>
{
};

// The queue already holds "old", so the action at the head tells the outcomes apart: "new" went to
// the front, while "old" means that the node went to the tail or was refused.
TEST_P(Dispatch, RoutesByElement)
{
    const DispatchCase &c = GetParam();
    TCmdQueue queue;
    queue.Push(internal("old"));
    EXPECT_EQ(DispatchCommandNode(queue, c.make(), c.first), c.accepted);
    EXPECT_EQ(actionOf(queue.Peek()), c.head);
}

// Either the argument or a "pushfirst" attribute is enough to reach the head: "Yes" wins over a
// false argument. Asking for the head does not help a node that is no command, so the last two are
// refused with `first` set.
const DispatchCase kDispatchCases[] = {
    {"CommandAtTail", [] { return internal("new"); }, false, true, "old"},
    {"FirstAtHead", [] { return internal("new"); }, true, true, "new"},
    {"PushFirstAttribute", [] {
         xml::OwnedNode node = internal("new");
         xml::SetAttribute(node.node(), "pushfirst", "Yes");
         return node;
     }, false, true, "new"},
    {"OtherElement", [] { return kNodes.AddNode("event"); }, true, false, "old"},
    {"Nothing", [] { return xml::OwnedNode(); }, true, false, "old"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Dispatch, testing::ValuesIn(kDispatchCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A completion goes through the same entry point as commands but is not queued as one. That keeps
// IsEmpty true and lets the non-blocking wait return the completion instead of giving way.
TEST(Dispatch, CompletionReachesTheWait)
{
    HangGuard guard;
    TCmdQueue queue;
    EXPECT_TRUE(DispatchCommandNode(queue, kNodes.AddCommandResult(7, 6, -4, "busy")));
    EXPECT_TRUE(queue.IsEmpty());
    bool result = true;
    EXPECT_TRUE(queue.WaitForCmdComplete(7, false, result));
    EXPECT_FALSE(result);
}

} // namespace
