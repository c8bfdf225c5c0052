#include "platform/voip/voipevents.h"

#include <QPointer>

namespace korvel::voip {

TVoipEventQueue::TVoipEventQueue(std::function<void()> beforeDelivery)
    : m_beforeDelivery(std::move(beforeDelivery))
{
}

void TVoipEventQueue::post(TVoipEvent event)
{
    m_pending.push_back(std::move(event));
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(this, &TVoipEventQueue::deliver, Qt::QueuedConnection);
}

void TVoipEventQueue::deliver()
{
    m_deliveryQueued = false;
    if (m_beforeDelivery)
        m_beforeDelivery();
    // A handler may free the kit, and this queue with it: stop at once then.
    QPointer<TVoipEventQueue> self(this);
    while (self && !m_pending.empty()) {
        TVoipEvent event = std::move(m_pending.front());
        m_pending.pop_front();
        if (m_handler)
            m_handler(event);
    }
}

} // namespace korvel::voip
