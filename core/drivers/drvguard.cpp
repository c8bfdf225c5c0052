#include "core/drivers/drvguard.h"

#include "core/common/textformat.h"
#include "core/drivers/pluginhost.h"

#include <chrono>

namespace korvel {

namespace {

[[noreturn]] void collide(const char *word)
{
    throw EManagerError(FormatText(QStringLiteral("Call collision (%s)"), {QString::fromLatin1(word)}));
}

} // namespace

void TCollisionGuard::Enter(const char *word, int timeoutMs)
{
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id expected{};
    if (m_owner.compare_exchange_strong(expected, me))
        return;
    if (expected == me)
        collide(word);
    waitForTurn(word, timeoutMs);
}

void TCollisionGuard::waitForTurn(const char *word, int timeoutMs)
{
    const std::thread::id me = std::this_thread::get_id();
    // Counted before the guard is tried again: a Leave that comes after
    // the failed try sees the count and wakes this thread under the mutex.
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    const auto take = [this, me] {
        std::thread::id expected{};
        return m_owner.compare_exchange_strong(expected, me);
    };
    bool taken = true;
    if (timeoutMs < 0)
        m_free.wait(lock, take);
    else
        taken = m_free.wait_for(lock, std::chrono::milliseconds(timeoutMs), take);
    --m_waiting;
    if (!taken) {
        lock.unlock();
        collide(word);
    }
}

void TCollisionGuard::Leave()
{
    m_owner.store(std::thread::id());
    if (m_waiting.load() == 0)
        return;
    // Taking the mutex orders the wake-up after a waiter's last try.
    { const std::lock_guard lock(m_mutex); }
    m_free.notify_one();
}

bool TCollisionGuard::HeldByThisThread() const
{
    return m_owner.load() == std::this_thread::get_id();
}

} // namespace korvel
