#pragma once
// One end of the wire to or from the VoIP helper (voipwire.h) on a connected
// local stream socket: never blocks; what the peer does not take at once
// waits in a buffer and goes when the socket is writable again. Used on the
// GUI thread of the program and on the helper's main thread.
#include "platform/voip/voipwire.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace korvel::voip {

class TWireChannel : public QObject
{
    Q_OBJECT
public:
    // Takes the socket over (and closes it at the end).
    explicit TWireChannel(int fd, QObject *parent = nullptr);
    ~TWireChannel() override;

    // Each message that arrives; the handler may free the channel.
    void setReceiver(std::function<void(const wire::Message &)> receiver) { m_receiver = std::move(receiver); }
    // Once, when the peer closed the socket or broke the format; `why` says which.
    void setClosedHandler(std::function<void(const QString &why)> handler) { m_closed = std::move(handler); }

    // False once the channel is closed.
    bool send(const wire::Message &message);
    bool isOpen() const { return m_fd >= 0; }
    // Bytes still waiting to be written.
    qsizetype pending() const { return m_out.size(); }
    void close();

    // A peer that reads nothing for this long is given up.
    static constexpr qsizetype kMaxPending = 32 << 20;

private:
    void readAvailable();
    void writePending();
    void fail(const QString &why);

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    wire::Reader m_reader;
    QByteArray m_out;
    std::function<void(const wire::Message &)> m_receiver;
    std::function<void(const QString &)> m_closed;
};

} // namespace korvel::voip
