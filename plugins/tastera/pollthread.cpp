/*
 * Polls a port on its own thread and turns line changes into key records. A pass reopens a lost
 * port, reads the lines under the host's lock and feeds the word to a tracker that lives in run()
 * and remembers the held input between passes. The port, masks and key input are used by
 * reference, so they must outlive the thread until Stop() has joined it.
 */
#include "plugins/tastera/pollthread.h"

#include "plugins/api/zrtick.h"
#include "plugins/kit/module.h"
#include "platform/serial/serialport.h"

#include <chrono>

namespace korvel::tastera {

TLineTracker::TLineTracker(const TLineMasks &masks) noexcept
    : m_masks(masks)
    , m_all(masks.AllLines())
{
}

TLineChange TLineTracker::Step(uint32_t word) noexcept
{
    const uint32_t state = word & m_all;
    if (state == m_previous)
        return {};
    if (m_previous == 0) {
        const int32_t input = m_masks.Match(state);
        // m_previous stays 0, so the next pass tries again with whatever lines are active by then.
        if (input == 0)
            return {};
        m_previous = state;
        m_held = uint32_t(m_masks.mask[size_t(input - 1)]);
        return {input, true};
    }
    // With fire (48) held, a drop to 32 still shares a line and changes nothing; a drop to 0
    // releases it.
    if ((state & m_held) != 0)
        return {};
    // States ignored during a hold are not stored, so m_previous is still the one that made the
    // press and Match finds the same input.
    const int32_t input = m_masks.Match(m_previous);
    m_previous = state;
    m_held = 0;
    return {input, false};
}

TLineChange TLineTracker::Drop() noexcept
{
    const int32_t input = m_previous != 0 ? m_masks.Match(m_previous) : 0;
    m_previous = 0;
    m_held = 0;
    return {input, false};
}

TPolledPort::~TPolledPort() = default;

bool TPollThread::Start(TPolledPort &port, TDrvLockKey key, const TLineMasks &masks, kit::TKeyInput &input) noexcept
{
    // Set before the thread exists, so no lock is needed; a flag left true by an earlier Stop()
    // would end run() at once.
    m_stop = false;
    m_reported = false;
    try {
        m_thread = std::thread([this, &port, key, &masks, &input] { run(port, key, masks, input); });
    } catch (...) {
        return false;
    }
    return true;
}

void TPollThread::Stop() noexcept
{
    {
        // Changing the flag under the lock keeps the wake-up from slipping in between run()'s test
        // of it and its sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// The tick is taken once the lock is held, right before the read: the lines
// were as read at that moment.
TPollThread::TRead TPollThread::readLines(int fd, TDrvLockKey &key, uint32_t &word, uint32_t &tick,
                                          int &error) noexcept
{
    // The caller skips the pass on NoLock, so a held input stays held.
    if (fd < 0 || kit::CallHost(MGR_LOCK, &key) == 0)
        return TRead::NoLock;
    tick = ZrTickCount();
    const bool read = serial::ReadModemLines(fd, word, error);
    kit::CallHost(MGR_UNLOCK, &key);
    return read ? TRead::Read : TRead::Failed;
}

bool TPollThread::reopen(TPolledPort &port, TDrvLockKey &key) noexcept
{
    if (kit::CallHost(MGR_LOCK, &key) == 0)
        return false;
    const bool back = port.Reopen();
    kit::CallHost(MGR_UNLOCK, &key);
    return back;
}

void TPollThread::pass(TPolledPort &port, TDrvLockKey &key, TLineTracker &tracker, kit::TKeyInput &input) noexcept
{
    if (port.IsLost() && !reopen(port, key))
        return;
    uint32_t word = 0;
    uint32_t tick = 0;
    int error = 0;
    switch (readLines(port.Fd(), key, word, tick, error)) {
    case TRead::NoLock:
        return;
    case TRead::Failed: {
        // A press must not outlive its device: the host would ignore every
        // other input while it stays held.
        const TLineChange release = tracker.Drop();
        if (release.input != 0)
            input.Record(release.input, false, tick);
        port.Lose(error);
        if (!m_reported)
            port.ReportLost(error);
        m_reported = true;
        return;
    }
    case TRead::Read: {
        m_reported = false;
        const TLineChange change = tracker.Step(word);
        if (change.input != 0)
            input.Record(change.input, change.pressed, tick);
        return;
    }
    }
}

void TPollThread::run(TPolledPort &port, TDrvLockKey key, const TLineMasks &masks, kit::TKeyInput &input) noexcept
{
    TLineTracker tracker(masks);
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        // Let go during the pass so that Stop() can set the flag without waiting for the port.
        guard.unlock();
        pass(port, key, tracker, input);
        guard.lock();
        // The interval counts from the end of a pass; the predicate lets Stop() cut it short.
        m_wake.wait_for(guard, std::chrono::milliseconds(kPollIntervalMs), [this] { return m_stop; });
    }
}

} // namespace korvel::tastera
