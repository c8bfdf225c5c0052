#pragma once
// One ICMP echo to a host: through an ICMP socket (unprivileged datagram
// socket, else raw socket), else by running the system's `ping` with an
// argument list. Blocking; meant for a worker thread.
#include <QString>

#include <functional>

namespace korvel {

class TPing
{
public:
    enum class TMethod { Auto, Socket, Process };

    explicit TPing(QString host);

    // Sends one echo request and returns the number of replies (0 or 1).
    // `cancelled` is polled while waiting; when it returns true the ping
    // gives up with 0.
    int Ping(const std::function<bool()> &cancelled = {});

    QString Address;
    int Timeout = 4000;             // milliseconds per echo
    int Ttl = 64;                   // time to live of the request
    // Of the last answered ping: who answered and how long it took.
    QString ReplyAddress;
    int RoundTrip = 0;              // milliseconds
    TMethod Method = TMethod::Auto;

private:
    // -1 when no ICMP socket can be opened on this machine.
    int pingBySocket(const std::function<bool()> &cancelled);
    int pingByProcess(const std::function<bool()> &cancelled);
    quint16 m_sequence = 0;
};

// A host name that could be taken for an option of a program.
bool IsRefusedHostName(const QString &host);

} // namespace korvel
