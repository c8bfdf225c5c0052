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
        if (input == 0)
            return {};
        m_previous = state;
        m_held = uint32_t(m_masks.mask[size_t(input - 1)]);
        return {input, true};
    }
    if ((state & m_held) != 0)
        return {};
    const int32_t input = m_masks.Match(m_previous);
    m_previous = state;
    m_held = 0;
    return {input, false};
}

bool TPollThread::Start(const std::atomic<int> &fd, TDrvLockKey key, const TLineMasks &masks,
                        kit::TKeyInput &input) noexcept
{
    m_stop = false;
    try {
        m_thread = std::thread([this, &fd, key, &masks, &input] { run(fd, key, masks, input); });
    } catch (...) {
        return false;
    }
    return true;
}

void TPollThread::Stop() noexcept
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool TPollThread::readLines(int fd, TDrvLockKey &key, uint32_t &word) noexcept
{
    if (fd < 0 || kit::CallHost(MGR_LOCK, &key) == 0)
        return false;
    int error = 0;
    const bool read = serial::ReadModemLines(fd, word, error);
    kit::CallHost(MGR_UNLOCK, &key);
    return read;
}

void TPollThread::run(const std::atomic<int> &fd, TDrvLockKey key, const TLineMasks &masks,
                      kit::TKeyInput &input) noexcept
{
    TLineTracker tracker(masks);
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        guard.unlock();
        uint32_t word = 0;
        if (readLines(fd.load(), key, word)) {
            const TLineChange change = tracker.Step(word);
            if (change.input != 0)
                input.Record(change.input, change.pressed, ZrTickCount());
        }
        guard.lock();
        m_wake.wait_for(guard, std::chrono::milliseconds(kPollIntervalMs), [this] { return m_stop; });
    }
}

} // namespace korvel::tastera
