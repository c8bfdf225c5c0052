#pragma once
// The command queue: the one way commands reach the command loop, the
// meeting point of a running plug-in command and its completion, and the
// two action lists that end a running sleep early.
//
// Threads: `Push`, `PushFirst` and `CmdCompleted` may be called from any
// thread. Everything else runs on the GUI thread, which alone pops, runs and
// deletes commands. The queue owns its nodes until `Pop` hands one over.
#include "core/common/waits.h"
#include "core/common/xml.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace korvel {

class TCmdQueue
{
public:
    // Ends a running sleep; callable from any thread. By default the one
    // sleep of the wait primitive (`CancelSleep`).
    using SleepCanceller = std::function<void()>;

    // Completions held for handles that nobody has waited for yet (those of
    // background commands) are dropped oldest first beyond this count.
    static constexpr size_t kMaxHeldCompletions = 64;

    TCmdQueue();
    explicit TCmdQueue(SleepCanceller cancelSleep);
    ~TCmdQueue();
    TCmdQueue(const TCmdQueue &) = delete;
    TCmdQueue &operator=(const TCmdQueue &) = delete;

    // Queue at the tail, or where `Pop` takes the next command (several
    // `PushFirst` calls run last-pushed first). Both first end a running
    // sleep when the command's action matches the yes or no list. False (and
    // nothing queued) for an empty node.
    bool Push(xml::OwnedNode node);
    bool PushFirst(xml::OwnedNode node);

    // The next command, handed over to the caller; empty when none.
    xml::OwnedNode Pop();
    // The next command, left in the queue: valid until it is popped or the
    // queue is cleared (both GUI-thread operations). Empty when none.
    xml::Node Peek() const;
    // Deletes every queued command and every completion still held.
    void Clear();
    bool IsEmpty() const;
    int Count() const;

    // Waits for a queued command while the event loop runs. False when the
    // program is ending.
    bool WaitForCmd();

    // Takes a `commandresult` completion node and wakes a waiting command.
    // A node without a usable `id` matches no command and is dropped.
    void CmdCompleted(xml::OwnedNode completion);
    // Forgets a pending wake-up; called right before a plug-in command is sent.
    void ResetCmdCompleted();
    // Waits for the completion of `handle`. Blocking: until it arrives.
    // Not blocking: also ends (false) when a command is queued, which stays
    // queued for the command loop. `cmdResult` is the completion's `result`,
    // or true when no completion of `handle` was read. True only when the
    // completion arrived and the program is not ending. `completion`, when
    // given, receives the completion node that was read (for the log).
    bool WaitForCmdComplete(int32_t handle, bool blocking, bool &cmdResult,
                            xml::OwnedNode *completion = nullptr);

    // The actions that end a running sleep (yes list), or the only ones that
    // do not (no list). Filling one empties the other. The number of
    // entries; -1 for an empty text (nothing changes).
    int FillYesList(const QString &text);
    int FillNoList(const QString &text);
    void ClearYesList();
    void ClearNoList();

private:
    bool insert(xml::OwnedNode node, bool atHead);
    bool endsSleep(xml::Node node) const;
    void updateWaitHandleLocked();
    bool takeCompletion(int32_t handle, bool &cmdResult, xml::OwnedNode *taken);

    SleepCanceller m_cancelSleep;
    mutable std::mutex m_section;
    std::deque<xml::OwnedNode> m_items;
    // Completions by command handle, and their arrival order for trimming.
    std::map<int32_t, xml::OwnedNode> m_completions;
    std::deque<int32_t> m_completionOrder;
    QStringList m_yesList;
    QStringList m_noList;
    WaitEvent m_waitHandle;  // set: the queue is not empty
    WaitEvent m_blockHandle; // set: a completion arrived
};

} // namespace korvel
