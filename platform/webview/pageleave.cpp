#include "platform/webview/pageleave.h"

#include "platform/webview/pagescript.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <utility>

namespace korvel {

namespace {

// The pause between the answer of a page that is being left and the next ask.
constexpr int kAskAgainMs = 200;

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
    RunPageScriptAsync(m_page, QStringLiteral("0"), kLeaveBoundMs, this, [this, watchId](const std::optional<QVariant> &answer) {
        if (watchId != m_watchId)
            return;
        if (!answer) {
            answered(watchId, false);
            return;
        }
        // Alive for now: asked again shortly, until the new document loads.
        QTimer::singleShot(kAskAgainMs, this, [this, watchId] {
            if (watchId == m_watchId && m_page)
                ask(watchId);
        });
    });
}

void TPageLeaveWatch::cancel()
{
    ++m_watchId;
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
