#pragma once
// One GET of a feed document, bounded in time and size, so that a slow,
// stalled or endless server ends like any other failed fetch.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

namespace korvel {

struct TFeedLimits
{
    // A fetch of one address ends as failed after this time.
    int requestTimeoutMs = 15000;
    // Creating the driver waits this long at most for the first fetches;
    // feeds still fetching then go on without it.
    int startWaitMs = 20000;
    // A larger document ends as a failed fetch.
    qint64 maxBytes = qint64(8) << 20;
};

class TFeedGet : public QObject
{
    Q_OBJECT
public:
    // Starts at once. Only http and https addresses are fetched; any other
    // reports failure from the event loop, never from inside the call.
    TFeedGet(QNetworkAccessManager *network, const QString &address, const TFeedLimits &limits,
             QObject *parent = nullptr);
    // Aborts a running fetch without reporting it.
    ~TFeedGet() override;

signals:
    // Once: whether the whole document arrived, and the document.
    void finished(bool ok, const QByteArray &body);

private:
    void readSome();
    void complete(bool ok);

    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_body;
    qint64 m_maxBytes = 0;
    bool m_done = false;
};

} // namespace korvel
