#pragma once
// SIP written by hand, as a stranger who can reach a telephone's port sends
// it: requests built from their parts and sent over UDP on loopback, from a
// socket of their own or each from a fresh source port, and the status codes
// of the answers that come back.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::test {

struct SipRequestParts
{
    QByteArray method = "OPTIONS";
    QByteArray fromName;            // display name, quoted as it is given
    QByteArray extraHeaders;        // whole lines, each ending in CRLF
    QByteArray contentType;
    QByteArray body;
    QByteArray callId;              // made from a counter when empty
    QByteArray via;                 // the sent-by of the Via; the socket's own when empty
};

// A request of `method` with that body.
inline SipRequestParts SipRequest(const QByteArray &method, const QByteArray &contentType = {},
                                  const QByteArray &body = {})
{
    SipRequestParts p;
    p.method = method;
    p.contentType = contentType;
    p.body = body;
    return p;
}

class RawSip
{
public:
    RawSip() : m_fd(openSocket()) {}
    ~RawSip()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawSip(const RawSip &) = delete;
    RawSip &operator=(const RawSip &) = delete;

    int port() const { return portOf(m_fd); }

    // The request to the telephone on `toPort`, as sent from `fromPort`.
    static QByteArray request(const SipRequestParts &p, int toPort, int fromPort)
    {
        static int counter = 0;
        const QByteArray n = QByteArray::number(++counter);
        const QByteArray target = "sip:alice@127.0.0.1:" + QByteArray::number(toPort);
        const QByteArray sentBy = p.via.isEmpty() ? "127.0.0.1:" + QByteArray::number(fromPort) : p.via;
        QByteArray m = p.method + " " + target + " SIP/2.0\r\n";
        m += "Via: SIP/2.0/UDP " + sentBy + ";rport;branch=z9hG4bKraw" + n + "\r\n";
        m += "Max-Forwards: 70\r\n";
        m += "From: " + (p.fromName.isEmpty() ? QByteArray() : p.fromName + " ")
             + "<sip:stranger@127.0.0.1:" + QByteArray::number(fromPort) + ">;tag=t" + n + "\r\n";
        m += "To: <" + target + ">\r\n";
        m += "Call-ID: " + (p.callId.isEmpty() ? "raw" + n + "@127.0.0.1" : p.callId) + "\r\n";
        m += "CSeq: 1 " + p.method + "\r\n";
        m += "Contact: <sip:stranger@127.0.0.1:" + QByteArray::number(fromPort) + ">\r\n";
        m += p.extraHeaders;
        if (!p.contentType.isEmpty())
            m += "Content-Type: " + p.contentType + "\r\n";
        m += "Content-Length: " + QByteArray::number(p.body.size()) + "\r\n\r\n" + p.body;
        return m;
    }

    void send(const SipRequestParts &p, int toPort) const { sendRaw(m_fd, request(p, toPort, port()), toPort); }
    // A datagram written whole (request() with its lines changed), to `host`.
    void sendDatagram(const QByteArray &datagram, int toPort, const char *host = "127.0.0.1") const
    {
        sendRaw(m_fd, datagram, toPort, host);
    }

    // From a socket that closes at once: each request has a source of its own.
    static void sendFromNewPort(const SipRequestParts &p, int toPort)
    {
        const int fd = openSocket();
        sendRaw(fd, request(p, toPort, portOf(fd)), toPort);
        ::close(fd);
    }

    // The status codes of the answers that arrived within `ms`, once one
    // arrived that `until` accepts (or the time is up).
    template <class Pred>
    QList<int> receiveUntil(Pred until, int ms) const
    {
        QList<int> codes;
        QElapsedTimer clock;
        clock.start();
        char buffer[65536];
        while (clock.elapsed() < ms) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                QThread::msleep(5);
                continue;
            }
            const QByteArray line = QByteArray(buffer, n).split('\n').first();
            if (line.startsWith("SIP/2.0 ")) {
                codes << line.mid(8, 3).toInt();
                if (until(codes.last()))
                    break;
            }
        }
        return codes;
    }

private:
    static int openSocket()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        return fd;
    }
    static int portOf(int fd)
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        return ntohs(a.sin_port);
    }
    static void sendRaw(int fd, const QByteArray &datagram, int toPort, const char *host = "127.0.0.1")
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(toPort));
        ::inet_pton(AF_INET, host, &to.sin_addr);
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    int m_fd;
};

} // namespace korvel::test
