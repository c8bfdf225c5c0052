#include "platform/webview/pageleave.h"

#include "platform/webview/pagescript.h"

#include <QFile>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <unistd.h>

#include <utility>

namespace korvel {

namespace {

// The pause between the answer of a page that is being left and the next ask.
constexpr int kAskAgainMs = 200;
// How often a silent page's use of the processor is looked at.
constexpr int kCheckMs = 250;
// A page that keeps the processor busy counts as looping only once it has
// been silent this long: a beforeunload or unload handler that works for a
// few seconds ends, answers and is waited for.
constexpr int kLoopingBoundMs = 4500;
// A page whose process kept the processor busy for less than this share of
// its silence is not looping: it waits, and is waited for, up to kLeaveCapMs
// without an answer.
constexpr double kLoopingShare = 0.5;
constexpr int kLeaveCapMs = 6000;

// How long a process has kept the processor busy, in milliseconds; -1 when
// it cannot be read. Where the system keeps the scheduler's account, that is
// the time its main thread (the page's scripts) ran or was ready to run and
// waited for a processor: a loop counts in full on a busy machine too. Else
// it is the processor time of the whole process.
qint64 ProcessBusyMs(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (schedstat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = schedstat.readAll().split(' ');
        bool ran = false, waited = false;
        const qint64 runNs = fields.value(0).toLongLong(&ran);
        const qint64 waitNs = fields.value(1).toLongLong(&waited);
        if (ran && waited)
            return (runNs + waitNs) / 1000000;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (close < 0 || fields.size() < 13)
        return -1;
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ticks : -1;
}

} // namespace

TPageLeaveWatch::TPageLeaveWatch(QObject *parent)
    : QObject(parent)
    , m_check(new QTimer(this))
{
    m_check->setInterval(kCheckMs);
    connect(m_check, &QTimer::timeout, this, &TPageLeaveWatch::check);
}

void TPageLeaveWatch::watch(QWebEnginePage *page, std::function<void()> stuck)
{
    if (!page)
        return;
    if (watching() && m_page == page) {
        m_stuck = std::move(stuck);
        return;
    }
    cancel();
    m_page = page;
    m_stuck = std::move(stuck);
    const quint64 id = ++m_watchId;
    // A load that ends with a document, loaded or failed, shows that the
    // page let go; one that was stopped (the page's own, as it is left)
    // does not.
    m_loadEnded = connect(page, &QWebEnginePage::loadingChanged, this, [this, id](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
            || info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            answered(id, true);
    });
    m_check->start();
    ask(id);
}

void TPageLeaveWatch::ask(quint64 watchId)
{
    if (!m_silence.isValid()) {
        m_silence.start();
        m_silencePid = m_page->renderProcessPid();
        m_silenceBusyMs = ProcessBusyMs(m_silencePid);
    }
    // An ask that runs out of time is sent again at once: the page may
    // answer late, and the check tells when its silence is too long.
    RunPageScriptAsync(m_page, QStringLiteral("0"), kLeaveBoundMs, this,
                       [this, watchId](const std::optional<QVariant> &answer) {
        if (watchId != m_watchId || !m_page)
            return;
        if (!answer) {
            ask(watchId);
            return;
        }
        // Alive for now: asked again shortly, until the new document loads.
        m_silence.invalidate();
        QTimer::singleShot(kAskAgainMs, this, [this, watchId] {
            if (watchId == m_watchId && m_page)
                ask(watchId);
        });
    });
}

void TPageLeaveWatch::check()
{
    if (!m_silence.isValid())
        return;
    const qint64 silentMs = m_silence.elapsed();
    if (silentMs < kLoopingBoundMs)
        return;
    // The page's own use of the processor tells a loop from a page that
    // waits.
    const qint64 busyMs = ProcessBusyMs(m_silencePid);
    const bool measured = m_silenceBusyMs >= 0 && busyMs >= 0 && m_page && m_page->renderProcessPid() == m_silencePid;
    const bool looping = !measured || busyMs - m_silenceBusyMs >= kLoopingShare * silentMs;
    if (looping || silentMs >= kLeaveCapMs)
        answered(m_watchId, false);
}

void TPageLeaveWatch::cancel()
{
    ++m_watchId;
    m_check->stop();
    m_silence.invalidate();
    disconnect(m_loadEnded);
    m_stuck = {};
    m_page = nullptr;
}

void TPageLeaveWatch::answered(quint64 watchId, bool alive)
{
    if (watchId != m_watchId)
        return;
    std::function<void()> stuck = std::move(m_stuck);
    cancel();
    if (!alive && stuck)
        stuck();
}

} // namespace korvel
