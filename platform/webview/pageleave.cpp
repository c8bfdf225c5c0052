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
// A page whose process spent less than this share of its silence on the
// processor is not looping: it waits for a busy machine, and is asked again,
// up to kLeaveCapMs without an answer.
constexpr double kLoopingShare = 0.5;
constexpr int kLeaveCapMs = 6000;
// A page that keeps the processor busy is looping only once it has been
// silent this long: a beforeunload or unload handler that works for a few
// seconds ends, answers and is waited for.
constexpr int kLoopingBoundMs = 4500;

// The processor time that a process has used, in milliseconds; -1 when it
// cannot be read.
qint64 ProcessCpuMs(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (close < 0 || fields.size() < 13)
        return -1;
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ticks : -1;
}

} // namespace

TPageLeaveWatch::TPageLeaveWatch(QObject *parent)
    : QObject(parent)
{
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
    ask(id);
}

void TPageLeaveWatch::ask(quint64 watchId)
{
    const qint64 pid = m_page ? m_page->renderProcessPid() : 0;
    const qint64 cpuBefore = ProcessCpuMs(pid);
    RunPageScriptAsync(m_page, QStringLiteral("0"), kLeaveBoundMs, this,
                       [this, watchId, pid, cpuBefore](const std::optional<QVariant> &answer) {
        if (watchId != m_watchId)
            return;
        if (answer) {
            m_silence.invalidate();
            // Alive for now: asked again shortly, until the new document loads.
            QTimer::singleShot(kAskAgainMs, this, [this, watchId] {
                if (watchId == m_watchId && m_page)
                    ask(watchId);
            });
            return;
        }
        if (!m_silence.isValid()) {
            m_silence.start();
            m_silenceCpuMs = cpuBefore;
        }
        // The page's own use of the processor tells a loop from a page that
        // waits for its turn on a busy machine.
        const qint64 cpuAfter = ProcessCpuMs(pid);
        const bool measured = m_silenceCpuMs >= 0 && cpuAfter >= 0 && m_page && m_page->renderProcessPid() == pid;
        const qint64 silentMs = m_silence.elapsed() + kLeaveBoundMs;
        const bool looping = !measured
                             || (silentMs >= kLoopingBoundMs && cpuAfter - m_silenceCpuMs >= kLoopingShare * silentMs);
        if (looping || m_silence.elapsed() >= kLeaveCapMs) {
            answered(watchId, false);
            return;
        }
        ask(watchId);
    });
}

void TPageLeaveWatch::cancel()
{
    ++m_watchId;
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
