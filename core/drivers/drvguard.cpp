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
    std::unique_lock lock(m_mutex);
    if (m_owner == me)
        collide(word);
    const auto isFree = [this] { return m_owner == std::thread::id(); };
    if (timeoutMs < 0)
        m_free.wait(lock, isFree);
    else if (!m_free.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFree))
        collide(word);
    m_owner = me;
}

void TCollisionGuard::Leave()
{
    {
        const std::lock_guard lock(m_mutex);
        m_owner = std::thread::id();
    }
    m_free.notify_one();
}

bool TCollisionGuard::HeldByThisThread() const
{
    const std::lock_guard lock(m_mutex);
    return m_owner == std::this_thread::get_id();
}

} // namespace korvel
