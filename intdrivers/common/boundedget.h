#pragma once
// One GET of a document from the web, bounded in time and size, so that a
// slow, stalled or endless server ends like any other failed fetch.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

namespace korvel {

struct TGetLimits
{
    // The fetch ends as failed after this time.
    int timeoutMs = 15000;
    // A larger document ends as a failed fetch.
    qint64 maxBytes = qint64(8) << 20;
};

class TBoundedGet : public QObject
{
    Q_OBJECT
public:
    // Starts at once. Only http and https addresses are fetched; any other
    // reports failure from the event loop, never from inside the call.
    TBoundedGet(QNetworkAccessManager *network, const QString &address, const TGetLimits &limits,
             QObject *parent = nullptr);
    // Aborts a running fetch without reporting it.
    ~TBoundedGet() override;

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
