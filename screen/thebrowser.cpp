#include "screen/thebrowser.h"

#include "core/common/coords.h"
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "platform/webview/historyrestore.h"
#include "platform/webview/pageleave.h"
#include "platform/webview/pagescript.h"
#include "platform/webview/webpage.h"
#include "screen/browserfilter.h"
#include "screen/linkcache.h"

#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel {

namespace {

// Text sizes from smallest (0) to largest (4), as factors of the page's
// default font sizes.
constexpr std::array<double, 5> kTextZoomFactors = {0.625, 0.8125, 1.0, 1.1875, 1.375};
constexpr int kDefaultFontPixels = 16;
constexpr int kDefaultFixedFontPixels = 13;
// The optical zoom that the web view can show.
constexpr double kMinZoomFactor = 0.25;
constexpr double kMaxZoomFactor = 5.0;
constexpr int kLinkReadRetries = 3;
constexpr int kLinkReadRetryMs = 250;

} // namespace

TTheBrowser::TTheBrowser(QWidget *mainWindow, std::shared_ptr<const TBrowserHost> host)
    : QWidget(mainWindow)
    , m_host(host ? std::move(host) : std::make_shared<TBrowserHost>())
    , m_leave(new TPageLeaveWatch(this))
{
    hide();
    m_view = new QWebEngineView(this);
    // The engine's own menu would hold the pointer until it is dismissed.
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setGeometry(rect());
    attachPage(new TWebPage(m_view));
}

TTheBrowser::~TTheBrowser()
{
    m_leave->cancel();
    detachPage();
    clearLinks();
    if (const xml::Node object = m_host->ObjectNode(ID))
        xml::WriteString(xml::ChildOrAdd(object, "browser"), "lasturl", fLastURL);
    delete m_view;
}

void TTheBrowser::attachPage(TWebPage *page)
{
    m_page = page;
    m_view->setPage(m_page);
    m_page->beforeNavigate = [this](const QUrl &url, bool isMainFrame) { return beforeNavigate(url, isMainFrame); };
    m_page->refused = [this](const QUrl &url) { refuse(url); };
    // A page's alert is a status line; nothing waits for it.
    m_page->alert = [](const QString &text) { AddStatus(text); };
    // A page's new window opens in the frame itself, through the filter.
    m_page->newWindow = [this](const QUrl &url) {
        if (!url.isEmpty())
            QTimer::singleShot(0, this, [this, url] { load(url.toString()); });
    };
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_loading = true;
        m_view->show();
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
        m_loading = false;
        onLoadFinished();
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    onRenderProcessGone(int(status), exitCode);
            });
    applyTextZoom();
    applyZoom();
}

void TTheBrowser::detachPage()
{
    // The page must not call back into a frame that is going, nor into one
    // that has given it up.
    m_page->beforeNavigate = {};
    m_page->refused = {};
    m_page->newWindow = {};
    m_page->alert = {};
    m_page->disconnect(this);
}

// ---- Place and size -----------------------------------------------------------

QRect TTheBrowser::clientRect() const
{
    return parentWidget() ? parentWidget()->rect() : QRect();
}

void TTheBrowser::setVirtualXPos(int value)
{
    const QRect c = clientRect();
    FVXPos = value;
    FWXPos = VirtualToScreenX(value, c.left(), c.left() + c.width());
    if (FAutoAdjustSizes)
        AdjustSizes();
}

void TTheBrowser::setVirtualYPos(int value)
{
    const QRect c = clientRect();
    FVYPos = value;
    FWYPos = VirtualToScreenY(value, c.top(), c.top() + c.height());
    if (FAutoAdjustSizes)
        AdjustSizes();
}

void TTheBrowser::setVirtualXWidth(int value)
{
    FVXWidth = value;
    FWXWidth = VirtualToScreenX(value, 0, clientRect().width());
    if (FAutoAdjustSizes)
        AdjustSizes();
}

void TTheBrowser::setVirtualYWidth(int value)
{
    FVYWidth = value;
    FWYWidth = VirtualToScreenY(value, 0, clientRect().height());
    if (FAutoAdjustSizes)
        AdjustSizes();
}

void TTheBrowser::setWindowXPos(int value)
{
    const QRect c = clientRect();
    FWXPos = value;
    FVXPos = ScreenToVirtualX(value, c.left(), c.left() + c.width());
    if (FAutoAdjustSizes)
        AdjustSizes();
}

void TTheBrowser::setWindowYPos(int value)
{
    const QRect c = clientRect();
    FWYPos = value;
    FVYPos = ScreenToVirtualY(value, c.top(), c.top() + c.height());
    if (FAutoAdjustSizes)
        AdjustSizes();
}

void TTheBrowser::setWindowXWidth(int value)
{
    FWXWidth = value;
    FVXWidth = ScreenToVirtualX(value, 0, clientRect().width());
    if (FAutoAdjustSizes)
        AdjustSizes();
}

void TTheBrowser::setWindowYWidth(int value)
{
    FWYWidth = value;
    FVYWidth = ScreenToVirtualY(value, 0, clientRect().height());
    if (FAutoAdjustSizes)
        AdjustSizes();
}

void TTheBrowser::AdjustSizes()
{
    const QRect c = clientRect();
    FWYPos = VirtualToScreenY(FVYPos, c.top(), c.top() + c.height());
    FWXPos = VirtualToScreenX(FVXPos, c.left(), c.left() + c.width());
    FWXWidth = VirtualToScreenX(FVXWidth, 0, c.width());
    FWYWidth = VirtualToScreenY(FVYWidth, 0, c.height());
    setGeometry(FWXPos, FWYPos, std::clamp(FWXWidth, 0, QWIDGETSIZE_MAX), std::clamp(FWYWidth, 0, QWIDGETSIZE_MAX));
}

bool TTheBrowser::IsOverIcon(const QPoint &point) const
{
    return FWXPos <= point.x() && point.x() <= FWXPos + FWXWidth && FWYPos <= point.y()
           && point.y() <= FWYPos + FWYWidth;
}

void TTheBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_linksOnShow, false))
        return;
    const quint64 navigation = m_navigation;
    QTimer::singleShot(0, this, [this, navigation] { documentComplete(navigation); });
}

void TTheBrowser::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    // The page lays itself out anew; the current link is measured once that
    // is through, and one request stands for any number of resizes.
    if (m_remeasurePending || FCurrentLink < 0)
        return;
    m_remeasurePending = true;
    QTimer::singleShot(0, this, [this] {
        m_remeasurePending = false;
        QPointer<TTheBrowser> alive(this);
        if (FCurrentLink >= 0 && measureCurrentLink(true, alive) && alive)
            m_host->FrameCurrentEntry();
    });
}

// ---- Navigation events ----------------------------------------------------------

void TTheBrowser::refuse(const QUrl &url)
{
    // A password in the address stays out of the status log.
    AddStatus(url.toString(QUrl::RemovePassword));
    // The lists run after the engine has its answer, never inside it.
    QTimer::singleShot(0, this, [this] {
        if (m_host->runErrorLists)
            m_host->runErrorLists(ID);
    });
}

bool TTheBrowser::beforeNavigate(const QUrl &url, bool isMainFrame)
{
    // The page never goes to another scheme, even one that begins like a
    // web address: the engine would hand it to the desktop.
    if (!IsNavigableUrl(url.toString()) || !IsPageScheme(url)) {
        refuse(url);
        return false;
    }
    AddStatus(url.toString(QUrl::RemovePassword));
    if (isMainFrame) {
        ++m_navigation;
        m_documentAwaited = true;
        clearLinks();
        // While the page loads the highlight surrounds the whole frame.
        m_host->FrameCurrentEntry();
    }
    return true;
}

void TTheBrowser::onLoadFinished()
{

    // The engine also ends refused navigations this way: only an admitted
    // one brings a new document.
    if (!std::exchange(m_documentAwaited, false))
        return;
    const quint64 navigation = m_navigation;
    QTimer::singleShot(0, this, [this, navigation] { documentComplete(navigation); });
}

void TTheBrowser::documentComplete(quint64 navigation, int attempt)
{
    if (navigation != m_navigation)
        return;
    m_hasDocument = true;
    SetLastURL(m_page->url().toString());
    // The zoom is in place before the first link is measured.
    applyTextZoom();
    applyZoom();
    // A page that is not on screen does not run scripts: its links are read
    // when the frame appears.
    m_linksOnShow = !isVisible();
    if (m_linksOnShow)
        return;
    // A new document answers for itself.
    if (attempt == 0)
        ForgetSilence(m_page);
    // The page may be busy for long right after its load: its links arrive
    // when it answers, and the frame has none until then.
    CollectLinksAsync(m_page, this, [this, navigation, attempt](std::optional<TLinkSnapshot> links) {
        linksArrived(navigation, attempt, std::move(links));
    });
}

void TTheBrowser::linksArrived(quint64 navigation, int attempt, std::optional<TLinkSnapshot> links)
{
    if (navigation != m_navigation)
        return;
    // A page that has only just appeared, or is busy for a moment, may not
    // answer yet: it is asked again a few times before its links count as
    // none.
    if (!links && attempt < kLinkReadRetries) {
        QTimer::singleShot(kLinkReadRetryMs, this,
                           [this, navigation, attempt] { documentComplete(navigation, attempt + 1); });
        return;
    }
    m_links = links ? std::move(*links) : TLinkSnapshot();
    if (FCurrentLink >= LinkCount())
        selectNone();
    selectFirstLink(navigation, 0, -1);
}

// SelectNextLink forward from no current link, without waiting for the page:
// each candidate is measured in turn as its answer comes, and becomes current
// with its answer. A step of the user's meanwhile chooses for itself.
void TTheBrowser::selectFirstLink(quint64 navigation, int from, int tried)
{
    const int candidate = NextShowableLink(m_links, from, false);
    // Every link up to the end was tried: the last one stays current.
    const int last = LinkCount() - 1;
    if (candidate < 0 && (last < 0 || tried == last)) {
        documentReady(navigation);
        return;
    }
    const int index = candidate < 0 ? last : candidate;
    MeasureLinkAsync(m_page, index, candidate >= 0, this,
                     [this, navigation, index, candidate, tried](std::optional<TLinkView> link) {
                         if (navigation != m_navigation || FCurrentLink != tried)
                             return;
                         beginLink(index);
                         if (link) {
                             storeLinkText(*link);
                             if (candidate >= 0 && !storeLinkRect(*link)) {
                                 selectFirstLink(navigation, candidate + 1, candidate);
                                 return;
                             }
                         }
                         documentReady(navigation);
                     });
}

void TTheBrowser::documentReady(quint64 navigation)
{
    if (navigation != m_navigation)
        return;
    m_host->FrameCurrentEntry();
    emit documentCompleted();
}

void TTheBrowser::onRenderProcessGone(int status, int exitCode)
{
    AddStatus(QStringLiteral("BROWSER: page process of \"%1\" ended (%2, code %3)")
                  .arg(ID)
                  .arg(status)
                  .arg(exitCode));
    ++m_navigation;
    m_hasDocument = false;
    m_loading = false;
    clearLinks();
    // The frame shows nothing until the next page loads.
    m_view->hide();
    QTimer::singleShot(0, this, [this] { m_host->FrameCurrentEntry(); });
}

// ---- Links ------------------------------------------------------------------------

void TTheBrowser::clearLinkRect()
{
    FLinkVXWidth = FLinkVYWidth = FLinkVXPos = FLinkVYPos = 0;
}

void TTheBrowser::beginLink(int index)
{
    FCurrentLink = index;
    fCurrentLinkText.clear();
    clearLinkRect();
}

void TTheBrowser::selectNone()
{
    FCurrentLink = -1;
    fCurrentLinkText.clear();
    clearLinkRect();
}

void TTheBrowser::clearLinks()
{
    m_links = {};
    selectNone();
}

int TTheBrowser::GetAllLinks()
{
    QPointer<TTheBrowser> alive(this);
    std::optional<TLinkSnapshot> links = CollectLinks(m_page);
    if (!alive)
        return -1;
    m_links = links ? std::move(*links) : TLinkSnapshot();
    if (FCurrentLink >= LinkCount())
        selectNone();
    return links ? LinkCount() : -1;
}

void TTheBrowser::storeLinkText(const TLinkView &link)
{
    fCurrentLinkText = link.text.trimmed();
    if (link.images > 0 && fCurrentLinkText.isEmpty())
        fCurrentLinkText = gResString().GetString(QStringLiteral("msg_noalt"));
}

bool TTheBrowser::storeLinkRect(const TLinkView &link)
{
    // CSS pixels of the page are view pixels times the zoom.
    const double zoom = m_page->zoomFactor();
    const int top = std::max(0L, std::lround(link.rect.top() * zoom));
    const int left = std::max(0L, std::lround(link.rect.left() * zoom));
    const int bottom = int(std::lround(link.rect.bottom() * zoom));
    const int right = int(std::lround(link.rect.right() * zoom));
    if (bottom < 0 || top > m_view->height() || right < 0 || left > m_view->width() || right - left <= 0
        || bottom - top <= 0)
        return false;

    const QRect c = clientRect();
    FLinkVYPos = ScreenToVirtualY(top + FWYPos - FramePadding, c.top(), c.top() + c.height());
    FLinkVXPos = ScreenToVirtualX(left + FWXPos - FramePadding, c.left(), c.left() + c.width());
    const int height = std::min(bottom - top, FWYWidth - top);
    FLinkVYWidth = ScreenToVirtualY(height + 2 * FramePadding, 0, c.height());
    const int width = std::min(right - left, FWXWidth - left);
    FLinkVXWidth = ScreenToVirtualX(width + 2 * FramePadding, 0, c.width());
    return true;
}

bool TTheBrowser::measureCurrentLink(bool bringIntoView, QPointer<TTheBrowser> &alive)
{
    return measure(bringIntoView, alive) == TMeasure::Shown;
}

TTheBrowser::TMeasure TTheBrowser::measure(bool bringIntoView, QPointer<TTheBrowser> &alive)
{
    const int index = FCurrentLink;
    const quint64 navigation = m_navigation;
    if (index < 0 || index >= LinkCount())
        return TMeasure::Hidden;
    const std::optional<TLinkView> link = MeasureLink(m_page, index, bringIntoView);
    if (!alive || navigation != m_navigation || index != FCurrentLink)
        return TMeasure::NoAnswer;
    if (!link)
        return TMeasure::NoAnswer;
    storeLinkText(*link);
    return storeLinkRect(*link) ? TMeasure::Shown : TMeasure::Hidden;
}

void TTheBrowser::setCurrentLink(int index)
{
    if (index < 0 || index >= LinkCount())
        return;
    FCurrentLink = index;
    fCurrentLinkText.clear();
    clearLinkRect();
    QPointer<TTheBrowser> alive(this);
    measureCurrentLink(true, alive);
}

int TTheBrowser::SelectNextLink(bool backwards)
{
    const int count = LinkCount();
    const bool noCurrent = FCurrentLink < 0;
    const int start = backwards ? (noCurrent ? count - 1 : FCurrentLink - 1) : FCurrentLink + 1;
    QPointer<TTheBrowser> alive(this);
    if (start < 0 || start >= count) {
        // Only the text is read again: the link stays where it is.
        const int rectX = FLinkVXPos, rectY = FLinkVYPos, rectW = FLinkVXWidth, rectH = FLinkVYWidth;
        measure(false, alive);
        if (alive) {
            FLinkVXPos = rectX;
            FLinkVYPos = rectY;
            FLinkVXWidth = rectW;
            FLinkVYWidth = rectH;
        }
        return -1;
    }

    const quint64 navigation = m_navigation;
    const int step = backwards ? -1 : 1;
    int tried = -1;
    for (int from = start;;) {
        const int candidate = NextShowableLink(m_links, from, backwards);
        if (candidate < 0)
            break;
        tried = candidate;
        FCurrentLink = candidate;
        fCurrentLinkText.clear();
        clearLinkRect();
        const TMeasure result = measure(true, alive);
        if (!alive || navigation != m_navigation || FCurrentLink != candidate)
            return -1;
        if (result == TMeasure::Shown)
            return candidate;
        // A page that does not answer is not asked once per link.
        if (result == TMeasure::NoAnswer)
            return -1;
        from = candidate + step;
    }

    if (backwards && noCurrent) {
        selectNone();
        return -1;
    }
    // Every link up to the end was tried: the last one stays current.
    const int last = backwards ? 0 : count - 1;
    if (tried != last) {
        FCurrentLink = last;
        fCurrentLinkText.clear();
        clearLinkRect();
        measure(false, alive);
        if (alive)
            clearLinkRect();
    }
    return -1;
}

int TTheBrowser::SelectNextLinkFromBegin(bool backwards)
{
    clearLinkRect();
    if (LinkCount() == 0) {
        selectNone();
        return -1;
    }
    FCurrentLink = backwards ? LinkCount() : -1;
    fCurrentLinkText.clear();
    return SelectNextLink(backwards);
}

int TTheBrowser::SelectLinkFromPos(const QPoint &screenPoint)
{
    if (LinkCount() == 0)
        return -1;
    const QPoint p = m_view->mapFromGlobal(screenPoint);
    const double zoom = m_page->zoomFactor();
    const int index = LinkAtPoint(m_page, QPointF(p.x() / zoom, p.y() / zoom));
    return index < LinkCount() ? index : -1;
}

bool TTheBrowser::ClickLink(int index)
{
    if (index < 0 || index >= LinkCount())
        return false;
    return ClickPageLink(m_page, index);
}

bool TTheBrowser::ClickCurrentLink()
{
    return ClickLink(FCurrentLink);
}

// ---- Navigation --------------------------------------------------------------------

void TTheBrowser::stopIfBusy()
{
    if (m_loading)
        m_page->triggerAction(QWebEnginePage::Stop);
}

bool TTheBrowser::load(const QString &url)
{
    ++m_loads;
    const QUrl address(url);
    if (url.isEmpty() || !address.isValid() || address.isRelative())
        return false;
    m_view->show();
    m_page->load(address);
    return true;
}

void TTheBrowser::loadSoon(const QString &url)
{
    const quint64 due = ++m_loads;
    QTimer::singleShot(0, this, [this, url, due] {
        if (due == m_loads)
            load(url);
    });
}

void TTheBrowser::leaveFor(const QUrl &address, const std::function<bool()> &fresh, const std::function<void()> &go)
{
    ++m_loads;
    stopIfBusy();
    go();
    m_leave->watch(m_page, [this, address, fresh] { discardStuckPage(address, fresh); });
}

std::function<bool()> TTheBrowser::freshHistoryEntry(int offset)
{
    // The entry is chosen as the navigation starts: the stuck page never
    // commits another.
    const int index = m_page->history()->currentItemIndex() + offset;
    return [this, index] { return RestoreHistoryAt(m_page, index); };
}

void TTheBrowser::discardStuckPage(const QUrl &address, const std::function<bool()> &fresh)
{
    AddStatus(QStringLiteral("BROWSER: page of \"%1\" does not answer; it is discarded").arg(ID));
    ++m_navigation;
    m_hasDocument = false;
    m_loading = false;
    m_documentAwaited = false;
    clearLinks();
    ForgetSilence(m_page);
    m_host->FrameCurrentEntry();
    // The fresh document lets the stuck one go with its process, busy or
    // not, and keeps the history as it was.
    if (fresh && fresh())
        return;
    // A discarded page lets its process go too, and keeps its history; the
    // next load brings it back with a process of its own. The engine
    // discards no page that is on screen.
    m_view->hide();
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    // Each of the two is a long step of the engine: the load comes in a turn
    // of the event loop of its own, so that input waiting meanwhile is
    // answered in between.
    loadSoon(address.toString());
}

void TTheBrowser::OpenFirstPage()
{
    // The first page loads once the event loop turns: a frame freed by the
    // command that made it (a menu shown and left by one list) starts no
    // page process. The engine reaps the process of a page freed while it
    // was being started only when it has nothing else to do, so frames made
    // and freed back to back would leave their processes as zombies.
    loadSoon(fLastURL.isEmpty() ? fStartURL : fLastURL);
}

bool TTheBrowser::goTo(const QString &url)
{
    const QUrl address(url);
    if (url.isEmpty() || !address.isValid() || address.isRelative())
        return false;
    // A new entry cannot be made fresh: a stuck page is discarded and the
    // address loaded.
    leaveFor(address, {}, [this, url] { load(url); });
    return true;
}

bool TTheBrowser::NavigateTo(const QString &url)
{
    if (!IsNavigableUrl(url))
        return false;
    return goTo(url);
}

bool TTheBrowser::GoHome()
{
    return GoToStart();
}

bool TTheBrowser::GoToStart()
{
    return goTo(fStartURL);
}

bool TTheBrowser::GoToLast()
{
    return goTo(fLastURL);
}

bool TTheBrowser::GoBack()
{
    QWebEngineHistory *history = m_page->history();
    if (!history->canGoBack())
        return false;
    leaveFor(history->backItem().url(), freshHistoryEntry(-1), [this] { m_page->history()->back(); });
    return true;
}

bool TTheBrowser::GoForward()
{
    QWebEngineHistory *history = m_page->history();
    if (!history->canGoForward())
        return false;
    leaveFor(history->forwardItem().url(), freshHistoryEntry(1), [this] { m_page->history()->forward(); });
    return true;
}

bool TTheBrowser::ReLoad()
{
    const QUrl address = m_page->url();
    if (address.isEmpty())
        return false;
    leaveFor(address, freshHistoryEntry(0), [this] { m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache); });
    return true;
}

bool TTheBrowser::SetStartURL(const QString &url)
{
    if (!IsNavigableUrl(url))
        return false;
    fStartURL = url;
    return true;
}

bool TTheBrowser::SetLastURL(const QString &url)
{
    if (!IsNavigableUrl(url))
        return false;
    fLastURL = url;
    return true;
}

bool TTheBrowser::Scroll(int x, int y)
{
    if (!m_hasDocument)
        return false;
    const int index = FCurrentLink < LinkCount() ? FCurrentLink : -1;
    const quint64 navigation = m_navigation;
    QPointer<TTheBrowser> alive(this);
    const TScrollResult result = ScrollPage(m_page, x, y, index);
    if (!alive || !result.scrolled)
        return false;
    if (index >= 0 && result.link && navigation == m_navigation && index == FCurrentLink) {
        storeLinkText(*result.link);
        if (storeLinkRect(*result.link))
            m_host->FrameCurrentEntry();
    }
    return true;
}

// ---- Zoom ------------------------------------------------------------------------------

void TTheBrowser::setTextZoom(int level)
{
    fTextZoom = level;
    applyTextZoom();
}

void TTheBrowser::setZoom(int percent)
{
    fZoom = percent;
    applyZoom();
}

void TTheBrowser::applyTextZoom()
{
    // A level the page cannot show leaves the text as it is.
    if (fTextZoom < 0 || fTextZoom >= int(kTextZoomFactors.size()))
        return;
    const double factor = kTextZoomFactors[size_t(fTextZoom)];
    QWebEngineSettings *settings = m_page->settings();
    settings->setFontSize(QWebEngineSettings::DefaultFontSize, int(std::lround(kDefaultFontPixels * factor)));
    settings->setFontSize(QWebEngineSettings::DefaultFixedFontSize,
                          int(std::lround(kDefaultFixedFontPixels * factor)));
}

void TTheBrowser::applyZoom()
{
    const double factor = fZoom / 100.0;
    if (factor >= kMinZoomFactor && factor <= kMaxZoomFactor)
        m_page->setZoomFactor(factor);
}

} // namespace korvel
