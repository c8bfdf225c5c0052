#include "intdrivers/launcher/endnotices.h"

namespace korvel {

TEndNotices::TEndNotices(std::function<void()> handler)
    : m_handler(std::move(handler))
{
}

void TEndNotices::Post()
{
    // By name, so that Qt makes the queued call itself: nothing of ours
    // crosses the threads.
    QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
}

void TEndNotices::Deliver()
{
    if (m_handler)
        m_handler();
}

} // namespace korvel
