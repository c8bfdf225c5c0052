/*
 * A mutex-guarded flag with a condition variable, where several releases before a Take collapse
 * into one wake-up.
 */
#include "plugins/irvela/acksignal.h"

namespace korvel::irvela {

void TAckSignal::Release() noexcept
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_set = true;
    }
    m_changed.notify_one();
}

void TAckSignal::Take() noexcept
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate catches a Release given before the wait and ignores spurious wake-ups.
    m_changed.wait(guard, [this] { return m_set; });
    m_set = false;
}

void TAckSignal::Reset() noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = false;
}

} // namespace korvel::irvela
