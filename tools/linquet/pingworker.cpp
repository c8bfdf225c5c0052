/*
 * Runs one ping at a time on a second thread. Start queues run through m_context, and run posts
 * the result back to the thread this object lives on, where m_busy is cleared and finished is
 * emitted.
 */
#include "tools/linquet/pingworker.h"

#include <QMetaObject>

namespace korvel::linquet {

TPingWorker::TPingWorker()
{
    m_context.moveToThread(&m_thread);
    m_thread.start();
}

TPingWorker::~TPingWorker()
{
    m_stopping = true;   // an echo under way gives up within a tenth of a second
    m_thread.quit();
    m_thread.wait();
}

bool TPingWorker::Start(const QString &address, int timeout, int ttl)
{
    if (m_busy)
        return false;
    m_busy = true;
    QMetaObject::invokeMethod(&m_context, [this, address, timeout, ttl] { run(address, timeout, ttl); },
                              Qt::QueuedConnection);
    return true;
}

void TPingWorker::run(const QString &address, int timeout, int ttl)
{
    m_ping.Address = address;
    m_ping.Timeout = timeout;
    m_ping.Ttl = ttl;
    const int replies = m_ping.Ping([this] { return m_stopping.load(); });
    const QString result = replies > 0
        ? QStringLiteral("%1: %2 ms").arg(m_ping.ReplyAddress).arg(m_ping.RoundTrip)
        : QStringLiteral("lost");
    // m_busy is touched on the owner's thread alone, so it needs no lock. It is cleared before the
    // signal, which lets a slot call Start again at once.
    QMetaObject::invokeMethod(this, [this, result] {
        m_busy = false;
        Q_EMIT finished(result);
    }, Qt::QueuedConnection);
}

} // namespace korvel::linquet
