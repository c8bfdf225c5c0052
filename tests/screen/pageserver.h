/*
 * Answers HTTP requests from a table of pages kept in memory and records each path asked for, so
 * that a test can check what a browser did or did not fetch. Bytes of a connection gather in a
 * buffer of their own until the headers are complete; the path then selects the page, or a 404,
 * and the connection is closed after the one answer. All of this runs from socket signals, so the
 * event loop has to turn before a request is answered.
 */
#pragma once
// A small HTTP server on loopback for the browser tests: it serves fixed
// pages by path on a port of its own choosing, and stops with the object.
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace korvel::test {

class PageServer : public QObject
{
public:
    PageServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_server.isListening(); }
    // The page's address on this server.
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void setPage(const QString &path, const QByteArray &body,
                 const QByteArray &contentType = "text/html; charset=utf-8")
    {
        m_pages.insert(path, body);
        m_types.insert(path, contentType);
    }
    // The paths asked for, in order.
    QStringList requests;

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // "GET /get?file=a.zip HTTP/1.1" splits into three parts, of which the second is the path
        // with its query, so a page is found only under that whole string.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_buffers.remove(socket);
        const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine[1]) : QString();
        requests << path;
        const auto page = m_pages.constFind(path);
        const QByteArray body = page != m_pages.cend() ? *page : QByteArray("not here");
        socket->write(QByteArray(page != m_pages.cend() ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
                      + "Content-Type: " + m_types.value(path, "text/html") + "\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the bytes written above have gone out.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
    QHash<QString, QByteArray> m_types;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace korvel::test
