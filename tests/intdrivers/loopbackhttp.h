/*
 * Answers HTTP requests with replies that a test sets beforehand by path. The test adds routes,
 * passes the address from url() to the code under test and can then ask how often a path was
 * requested. Each connection gathers its request, is answered after the route's delay and is then
 * closed. All of this runs in socket and timer signals, so a caller that blocks without handling
 * events gets no answer.
 */
#pragma once
// A small HTTP server on loopback for the drivers that fetch from the web.
// It runs on the test's own event loop, so it answers while the code under
// test waits with events handled.
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace korvel::test {

class LoopbackHttp : public QObject
{
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        // The answer comes only after this time.
        int delayMs = 0;
        QByteArray contentType = "application/xml";
    };

    LoopbackHttp()
    {
        // Port 0 lets the system choose a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listening() const { return m_server.isListening(); }
    void route(const QString &path, const Route &r) { m_routes.insert(path, r); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    int hits(const QString &path) const { return m_hits.value(path); }

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray &request = m_pending[socket];
            request += socket->readAll();
            // A request may arrive in pieces, so its bytes are kept per socket until the blank
            // line that ends the header.
            if (!request.contains("\r\n\r\n"))
                return;
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            const QString path = words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString();
            m_pending.remove(socket);
            ++m_hits[path];
            // An unknown path is counted too, and gets a 404. The path includes any query, so a
            // route must be set with it.
            const Route r = m_routes.value(path, Route{404, "not here", 0, "text/plain"});
            // The client may hang up during the delay, which deletes the socket; the guard is then
            // null.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(r.delayMs, this, [guard, r] {
                if (!guard)
                    return;
                QByteArray answer = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
                answer += "Content-Type: " + r.contentType + "\r\n";
                answer += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
                answer += "Connection: close\r\n\r\n" + r.body;
                guard->write(answer);
                guard->disconnectFromHost();
            });
        });
    }

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_hits;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace korvel::test
