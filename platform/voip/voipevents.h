#pragma once
// The events of a VoIP kit reach the driver's handler from the event loop,
// after the call that raised them has returned: the handler may then call
// into the kit, or free it, without re-entering the kit in the middle of its
// own work.
#include "platform/voip/voipcore.h"

#include <QObject>

#include <deque>
#include <functional>

namespace korvel::voip {

class TVoipEventQueue : public QObject
{
public:
    // `beforeDelivery`, when given, runs at the start of every delivery.
    explicit TVoipEventQueue(std::function<void()> beforeDelivery = {});

    void setHandler(TVoipEventHandler handler) { m_handler = std::move(handler); }
    // Queues the event; the delivery is posted once for all that queue up.
    void post(TVoipEvent event);

private:
    void deliver();

    std::function<void()> m_beforeDelivery;
    TVoipEventHandler m_handler;
    std::deque<TVoipEvent> m_pending;
    bool m_deliveryQueued = false;
};

} // namespace korvel::voip
