/*
 * Passes commands and completions between threads under one lock. Commands wait in a double-ended
 * list mirrored by m_waitHandle, while completions are held by handle until WaitForCmdComplete
 * collects them, with m_blockHandle telling waiters that one has arrived. A completion must be
 * stored before its signal is set, and waiters look in the store before they wait, so a report
 * that comes before the wait is still found. The yes and no lists choose which pushed commands cut
 * a sleep short.
 */
#include "core/drivers/cmdqueue.h"

#include <algorithm>

namespace korvel {

namespace {

// A completion without a readable id carries this value, which no command
// handle ever has (handles are positive).
constexpr int32_t kNoHandle = int32_t(0x80000000u);

int32_t completionHandle(xml::Node completion)
{
    bool ok = false;
    const int id = xml::ToInteger(xml::AttributeText(completion, "id"), &ok);
    return ok ? id : kNoHandle;
}

// The trimmed, non-empty entries of a comma-separated text, sorted.
QStringList actionList(const QString &text)
{
    QStringList list;
    for (const QString &part : text.split(u','))
        if (const QString entry = part.trimmed(); !entry.isEmpty())
            list.append(entry);
    list.sort(Qt::CaseInsensitive);
    return list;
}

} // namespace

TCmdQueue::TCmdQueue()
    : TCmdQueue([] { CancelSleep(); })
{
}

TCmdQueue::TCmdQueue(SleepCanceller cancelSleep)
    : m_cancelSleep(std::move(cancelSleep))
{
}

TCmdQueue::~TCmdQueue() = default;

bool TCmdQueue::Push(xml::OwnedNode node)
{
    return insert(std::move(node), false);
}

bool TCmdQueue::PushFirst(xml::OwnedNode node)
{
    return insert(std::move(node), true);
}

bool TCmdQueue::insert(xml::OwnedNode node, bool atHead)
{
    if (!node)
        return false;
    std::unique_lock lock(m_section);
    // Nearly always no sleep is running, and the command goes in at once.
    if (!m_yesList.isEmpty() || !m_noList.isEmpty()) {
        // The lock is released because endsSleep takes it itself, and so that the canceller runs
        // without it.
        lock.unlock();
        if (endsSleep(node.node()) && m_cancelSleep)
            m_cancelSleep();
        lock.lock();
    }
    if (atHead)
        m_items.push_front(std::move(node));
    else
        m_items.push_back(std::move(node));
    updateWaitHandleLocked();
    return true;
}

// A yes list names the actions that end the sleep, a no list those that do not: with "a" in the
// yes list only "a" or "A" cancels, with "a" in the no list every other action does.
bool TCmdQueue::endsSleep(xml::Node node) const
{
    const QString action = xml::Text(xml::Child(node, "action"));
    std::lock_guard lock(m_section);
    if (!m_yesList.isEmpty())
        return m_yesList.contains(action, Qt::CaseInsensitive);
    if (!m_noList.isEmpty())
        return !m_noList.contains(action, Qt::CaseInsensitive);
    return false;
}

// The caller must hold m_section, or the event could be set from a list that has already changed.
void TCmdQueue::updateWaitHandleLocked()
{
    if (m_items.empty())
        m_waitHandle.reset();
    else
        m_waitHandle.set();
}

xml::OwnedNode TCmdQueue::Pop()
{
    std::lock_guard lock(m_section);
    if (m_items.empty())
        return {};
    xml::OwnedNode node = std::move(m_items.front());
    m_items.pop_front();
    updateWaitHandleLocked();
    return node;
}

// The queue still owns the node, so it may be used only until a Pop or Clear takes it out.
xml::Node TCmdQueue::Peek() const
{
    std::lock_guard lock(m_section);
    return m_items.empty() ? xml::Node() : m_items.front().node();
}

void TCmdQueue::Clear()
{
    // The nodes are freed outside the lock, so pushing threads never wait
    // for a long list to be deleted.
    std::deque<xml::OwnedNode> items;
    std::map<int32_t, xml::OwnedNode> completions;
    {
        std::lock_guard lock(m_section);
        items.swap(m_items);
        completions.swap(m_completions);
        m_completionOrder.clear();
        updateWaitHandleLocked();
        // The signal goes with the dropped completions, or the next waiter would wake to find
        // nothing.
        m_blockHandle.reset();
    }
}

bool TCmdQueue::IsEmpty() const
{
    std::lock_guard lock(m_section);
    return m_items.empty();
}

int TCmdQueue::Count() const
{
    std::lock_guard lock(m_section);
    return int(m_items.size());
}

bool TCmdQueue::WaitForCmd()
{
    return WaitForHandle(m_waitHandle);
}

void TCmdQueue::CmdCompleted(xml::OwnedNode completion)
{
    if (!completion)
        return;
    const int32_t handle = completionHandle(completion.node());
    if (handle == kNoHandle)
        return;
    {
        std::lock_guard lock(m_section);
        auto held = m_completions.find(handle);
        if (held != m_completions.end()) {
            // The same handle reported twice: the later report stands.
            held->second = std::move(completion);
            // Its old place goes too, so a repeated handle counts as the newest: 3, 5 with a
            // second report for 3 becomes 5, 3.
            std::erase(m_completionOrder, handle);
        } else {
            m_completions.emplace(handle, std::move(completion));
        }
        m_completionOrder.push_back(handle);
        // Reports that are not collected would pile up, so the one held longest is dropped; a call
        // adds at most one entry, so one removal is enough.
        if (m_completionOrder.size() > kMaxHeldCompletions) {
            m_completions.erase(m_completionOrder.front());
            m_completionOrder.pop_front();
        }
    }
    m_blockHandle.set();
}

// Clears the signal only; completions already held stay and are still found by takeCompletion.
void TCmdQueue::ResetCmdCompleted()
{
    m_blockHandle.reset();
}

// Moves the completion out, so a report is collected once. When none is held, cmdResult and taken
// keep their values.
bool TCmdQueue::takeCompletion(int32_t handle, bool &cmdResult, xml::OwnedNode *taken)
{
    xml::OwnedNode completion;
    {
        std::lock_guard lock(m_section);
        auto held = m_completions.find(handle);
        if (held == m_completions.end())
            return false;
        completion = std::move(held->second);
        m_completions.erase(held);
        std::erase(m_completionOrder, handle);
    }
    cmdResult = xml::ReadBool(completion.node(), "result", false);
    if (taken)
        *taken = std::move(completion);
    return true;
}

// Returns true only when this handle's completion was collected and the program is not ending.
// Without blocking, a queued command also ends the wait; if no completion is held by then, the
// result is false and cmdResult keeps the true set here.
bool TCmdQueue::WaitForCmdComplete(int32_t handle, bool blocking, bool &cmdResult,
                                   xml::OwnedNode *completion)
{
    cmdResult = true;
    WaitEvent *const events[] = {&m_waitHandle, &m_blockHandle};
    for (;;) {
        // The completion may have come before the wait: a plug-in may finish
        // while it is still being handed the command.
        if (takeCompletion(handle, cmdResult, completion))
            return !IsProgramEnding();
        if (blocking) {
            if (!WaitForHandle(m_blockHandle))
                return false;
            // The signal may belong to another handle's completion, so the store is searched again
            // before any further wait.
            continue;
        }
        const int signalled = WaitForHandles(events);
        if (signalled == 0) {
            // A command was queued. The wait consumed its signal: give it
            // back so the command loop sees the command.
            {
                std::lock_guard lock(m_section);
                updateWaitHandleLocked();
            }
            return takeCompletion(handle, cmdResult, completion) && !IsProgramEnding();
        }
        if (signalled != 1)
            return false;
    }
}

// Filling one list clears the other, so at most one is in force. An empty text returns -1 and
// changes neither, while a text of only commas and blanks returns 0 and leaves both empty.
int TCmdQueue::FillYesList(const QString &text)
{
    if (text.isEmpty())
        return -1;
    QStringList list = actionList(text);
    std::lock_guard lock(m_section);
    m_yesList = std::move(list);
    m_noList.clear();
    return int(m_yesList.size());
}

int TCmdQueue::FillNoList(const QString &text)
{
    if (text.isEmpty())
        return -1;
    QStringList list = actionList(text);
    std::lock_guard lock(m_section);
    m_noList = std::move(list);
    m_yesList.clear();
    return int(m_noList.size());
}

void TCmdQueue::ClearYesList()
{
    std::lock_guard lock(m_section);
    m_yesList.clear();
}

void TCmdQueue::ClearNoList()
{
    std::lock_guard lock(m_section);
    m_noList.clear();
}

} // namespace korvel
