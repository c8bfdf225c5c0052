#include "platform/webview/pageleave.h"

#include "platform/webview/pagescript.h"

#include <QWebEnginePage>

#include <utility>

namespace korvel {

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
    // A load that ends, whichever way, shows that the page let go.
    m_loadEnded = connect(page, &QWebEnginePage::loadFinished, this, [this, id] { answered(id, true); });
    RunPageScriptAsync(page, QStringLiteral("0"), kLeaveBoundMs, this,
                       [this, id](const std::optional<QVariant> &answer) { answered(id, answer.has_value()); });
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
