#pragma once
// The wake-up of the sampler's exchange thread: a signal of count 0 or 1
// that a command (or the close) gives and the thread takes.
#include <condition_variable>
#include <mutex>

namespace korvel::irvela {

class TAckSignal
{
public:
    // Sets the count to 1 (a second release before a take changes nothing).
    void Release() noexcept;
    // Waits without limit until the count is 1, and takes it.
    void Take() noexcept;
    void Reset() noexcept;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

} // namespace korvel::irvela
