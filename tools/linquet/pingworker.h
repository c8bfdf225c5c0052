#pragma once
// Pings on a thread of its own, so that a slow or unanswered ping never
// freezes the window. One ping at a time; the answer comes back as a signal.
#include "core/common/ping.h"

#include <QObject>
#include <QThread>

#include <atomic>

namespace korvel::linquet {

class TPingWorker : public QObject
{
    Q_OBJECT
public:
    TPingWorker();
    ~TPingWorker() override;

    // Starts one ping; false while the last one still runs.
    bool Start(const QString &address, int timeout, int ttl);
    bool Busy() const { return m_busy; }

Q_SIGNALS:
    // "lost", or "<address>: <time> ms".
    void finished(const QString &result);

private:
    void run(const QString &address, int timeout, int ttl);

    QThread m_thread;
    QObject m_context;     // lives on the thread; runs the pings
    TPing m_ping{QString()};
    bool m_busy = false;
    std::atomic<bool> m_stopping{false};
};

} // namespace korvel::linquet
