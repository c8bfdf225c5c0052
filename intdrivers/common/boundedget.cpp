/*
 * Fetches one document and reports its end exactly once. Data gathers in m_body through readSome,
 * and every ending, whether success, network error, excess size or deadline, goes through
 * complete, where m_done lets only the first one count.
 */
#include "intdrivers/common/boundedget.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace korvel {

TBoundedGet::TBoundedGet(QNetworkAccessManager *network, const QString &address,
                   const TGetLimits &limits, QObject *parent)
    : QObject(parent)
    , m_maxBytes(limits.maxBytes)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { complete(false); });

    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!network || !url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Queued, so the caller can still connect to finished after the constructor returns.
        QMetaObject::invokeMethod(this, [this] { complete(false); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    // This timeout restarts whenever bytes move, so a slow trickle could outlast it; m_deadline
    // limits the whole fetch.
    request.setTransferTimeout(limits.timeoutMs);
    m_reply = network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &TBoundedGet::readSome);
    connect(m_reply, &QNetworkReply::finished, this, [this] {
        // Takes the last bytes first. If they exceed the limit, complete has already run and the
        // next call does nothing.
        readSome();
        complete(m_reply && m_reply->error() == QNetworkReply::NoError);
    });
    m_deadline.start(limits.timeoutMs);
}

TBoundedGet::~TBoundedGet()
{
    m_done = true;
    if (m_reply) {
        // Disconnected first, because abort itself emits finished.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void TBoundedGet::readSome()
{
    if (m_done || !m_reply)
        return;
    const qint64 available = m_reply->bytesAvailable();
    // Tested before reading, so m_body never grows past the limit; a document of exactly
    // m_maxBytes still passes.
    if (m_body.size() + available > m_maxBytes) {
        complete(false);
        return;
    }
    m_body.append(m_reply->readAll());
}

void TBoundedGet::complete(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        if (!ok)
            m_reply->abort();
        m_reply->deleteLater();
        m_reply.clear();
    }
    if (!ok)
        m_body.clear();
    emit finished(ok, m_body);
}

} // namespace korvel
