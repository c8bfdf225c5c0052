/*
 * Lets one process hold a lock file and carries a raise request to it from later processes over a
 * local socket. Acquire comes first, and its result tells the caller whether to run on or to call
 * NotifyFirstInstance. Both processes need the same name and folder, from which the two paths are
 * built. In the first instance a connection goes through onNewConnection to onReadyRead, which
 * emits bringToFrontRequested for a matching line.
 */
#include "core/main/startup/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace korvel {

namespace {

const QByteArray kRequest = QByteArrayLiteral("raise\n");
constexpr int kMaxRequest = 64;

// Requests are taken only from processes of the same user.
bool peerIsSameUser(QLocalSocket *socket)
{
    // The kernel supplies these credentials, not the peer's own message; if they cannot be read,
    // the peer is refused.
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

TSingleInstance::TSingleInstance(const QString &name, const QString &folder)
    : m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                : folder)
    , m_name(name)
{
}

TSingleInstance::~TSingleInstance()
{
    // The server closes while the lock is still held, because closing removes the socket file:
    // after the unlock, a new first instance may already have its own file at that path.
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    if (m_lock)
        m_lock->unlock();
}

QString TSingleInstance::lockPath() const { return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock"); }
QString TSingleInstance::socketPath() const { return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".sock"); }

TSingleInstance::TResult TSingleInstance::Acquire()
{
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return TResult::Unguarded;
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process has gone counts as stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // LockFailedError means that another process holds the lock; other errors, such as a
        // folder without write permission, mean that nothing can be told about other instances.
        const bool taken = m_lock->error() == QLockFile::LockFailedError;
        m_lock.reset();
        return taken ? TResult::Second : TResult::Unguarded;
    }

    // We hold the lock, so a socket file left behind is stale.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(4);
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::onNewConnection);
    // A failed listen still returns First: the lock keeps later starts out, and only their raise
    // requests go unheard.
    if (!m_server->listen(socketPath())) {
        qWarning("Korvel: cannot listen for a second instance: %s",
                 qPrintable(m_server->errorString()));
    }
    return TResult::First;
}

void TSingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its request is dropped.
        QTimer::singleShot(2000, socket, [socket] { socket->abort(); socket->deleteLater(); });
        // Data that arrived before readyRead was connected gives no further signal, so it is
        // handled here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void TSingleInstance::onReadyRead(QLocalSocket *socket)
{
    // A request may come in pieces: without a newline, up to 64 bytes wait for the next readyRead,
    // while 65 or more end the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxRequest);
    socket->disconnectFromServer();
    if (line == kRequest)
        emit bringToFrontRequested();
}

bool TSingleInstance::NotifyFirstInstance(int timeoutMs)
{
    // The first instance may still be starting and not listen yet: retry.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(kRequest);
            const bool written = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(500);
            return written;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace korvel
