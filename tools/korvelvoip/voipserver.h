#pragma once
// The helper's end of the wire: runs the telephone driver's operations on
// the engine and sends the engine's events back. Session numbers on the
// wire are the driver's; this side keeps which engine call each one is.
#include "platform/voip/linphonekit.h"
#include "platform/voip/voipchannel.h"

#include <map>

namespace korvel::voip {

class TVoipServer : public QObject
{
    Q_OBJECT
public:
    // `fd` is the connected socket to the program; the server ends the
    // application when it closes.
    explicit TVoipServer(int fd);

    // The engine ends itself (unregistering) within this; then the process
    // goes anyway.
    static constexpr unsigned kEndSeconds = 8;

private:
    void received(const wire::Message &message);
    qint64 run(const wire::Message &message);
    qint64 runCallOperation(const wire::Message &message);
    void sendReady();
    void kitEvent(TVoipEvent event);
    int kitSession(qint64 session) const;
    void finish();

    TLinphoneKit m_kit;
    TWireChannel m_channel;
    std::map<int, int> m_toKit;     // driver's session -> engine's
    std::map<int, int> m_toDriver;  // engine's -> driver's
    bool m_finishing = false;
};

} // namespace korvel::voip
