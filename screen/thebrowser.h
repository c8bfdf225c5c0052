#pragma once
// A browser frame: a web page shown inside the menu, so that a user who
// works by scanning or switches steps from link to link and follows links
// without a pointer. The frame keeps the page's links in document order,
// makes one of them the current link and measures it in virtual units, so
// that the highlight frame can surround it. Every address goes through the
// address filter (browserfilter.h); a refused one runs the object's error
// lists. When the frame goes it writes the address it showed last into the
// configuration, so that the menu shows the same page next time.
//
// GUI thread only. Link operations wait for the page's answer (bounded, see
// pagescript.h); anything may run meanwhile, the frame's own end included.
// Nothing waits for a page that is busy: its links are read without waiting
// when its document completes, and a page that keeps a navigation away from
// it from beginning is discarded (pageleave.h).
#include "platform/webview/linkscripts.h"
#include "screen/browserframeops.h"
#include "screen/browserhost.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineView;

namespace korvel {

class TPageLeaveWatch;
class TWebPage;

class TTheBrowser : public QWidget, public TBrowserFrameOps
{
    Q_OBJECT

public:
    // `mainWindow` is the main window's client area: the frame's parent and
    // the space that its virtual coordinates scale to.
    TTheBrowser(QWidget *mainWindow, std::shared_ptr<const TBrowserHost> host);
    // Writes LastURL into the object's `browser`/`lasturl`.
    ~TTheBrowser() override;

    // ---- Place and size ---------------------------------------------------
    // Virtual writers also store the window value and the reverse; nothing
    // moves until AdjustSizes (unless AutoAdjustSizes is set).
    int VirtualXPos() const { return FVXPos; }
    int VirtualYPos() const { return FVYPos; }
    int VirtualXWidth() const { return FVXWidth; }
    int VirtualYWidth() const { return FVYWidth; }
    void setVirtualXPos(int value);
    void setVirtualYPos(int value);
    void setVirtualXWidth(int value);
    void setVirtualYWidth(int value);
    int WindowXPos() const { return FWXPos; }
    int WindowYPos() const { return FWYPos; }
    int WindowXWidth() const { return FWXWidth; }
    int WindowYWidth() const { return FWYWidth; }
    void setWindowXPos(int value);
    void setWindowYPos(int value);
    void setWindowXWidth(int value);
    void setWindowYWidth(int value);
    bool AutoAdjustSizes() const { return FAutoAdjustSizes; }
    void setAutoAdjustSizes(bool value) { FAutoAdjustSizes = value; }
    void AdjustSizes();
    // A point of the main window's client area lies on the frame.
    bool IsOverIcon(const QPoint &point) const;

    // ---- Links --------------------------------------------------------------
    // Reads the document's links afresh and waits for them: their number, or
    // -1 without a document or an answer.
    int GetAllLinks();
    int LinkCount() const { return int(m_links.boxes.size()); }
    bool HasFrameContent() const { return m_links.frameCount > 0; }
    // The next link that can be shown, from the current one on; -1 when
    // none is left (the last link tried stays current).
    int SelectNextLink(bool backwards);
    // The first (backwards: last) link that can be shown; -1 when none.
    int SelectNextLinkFromBegin(bool backwards);
    // The link under a point of the screen; -1 when none lies there.
    int SelectLinkFromPos(const QPoint &screenPoint);
    int CurrentLink() const { return FCurrentLink; }
    // An index outside the list is ignored; otherwise the link becomes
    // current, is brought into view and measured.
    void setCurrentLink(int index);
    QString CurrentLinkText() const { return fCurrentLinkText; }
    // The current link's rectangle in virtual units, FramePadding included;
    // all 0 when it has none.
    int VirtualLinkXPos() const { return FLinkVXPos; }
    int VirtualLinkYPos() const { return FLinkVYPos; }
    int VirtualLinkXWidth() const { return FLinkVXWidth; }
    int VirtualLinkYWidth() const { return FLinkVYWidth; }
    bool ClickLink(int index);

    // ---- Navigation (TBrowserFrameOps) ----------------------------------------
    bool NavigateTo(const QString &url) override;
    bool ClickCurrentLink() override;
    // This platform has no browser home page: the frame's home is its
    // start address.
    bool GoHome() override;
    bool GoToStart() override;
    bool GoToLast();
    bool GoBack() override;
    bool GoForward() override;
    bool ReLoad() override;
    bool SetStartURL(const QString &url) override;
    bool SetLastURL(const QString &url) override;
    bool Scroll(int x, int y) override;
    void setTextZoom(int level) override;
    void setZoom(int percent) override;
    QString StartURL() const { return fStartURL; }
    QString LastURL() const { return fLastURL; }
    int TextZoom() const { return fTextZoom; }
    int Zoom() const { return fZoom; }

    // Opens LastURL, else StartURL, once the event loop turns (the list asks
    // for it once the frame is set up), unless another page loads first.
    void OpenFirstPage();

    QString ID;
    int FramePadding = 2;
    QString ObjectEntryID;

    // The embedded view (tests and screenshots).
    QWebEngineView *View() const { return m_view; }

signals:
    // A document completed and its first link was chosen (tests).
    void documentCompleted();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void attachPage(TWebPage *page);
    void detachPage();
    bool beforeNavigate(const QUrl &url, bool isMainFrame);
    // Status line and error lists for an address the page may not open.
    void refuse(const QUrl &url);
    void onLoadFinished();
    void documentComplete(quint64 navigation, int attempt = 0);
    void linksArrived(quint64 navigation, int attempt, std::optional<TLinkSnapshot> links);
    void selectFirstLink(quint64 navigation, int from, int tried);
    void documentReady(quint64 navigation);
    void onRenderProcessGone(int status, int exitCode);
    void clearLinks();
    void clearLinkRect();
    void selectNone();
    // The link becomes current, not yet measured.
    void beginLink(int index);
    // Measures the current link and stores its text, and its rectangle when
    // it is visible. NoAnswer also when the frame went (`alive` turns null),
    // another document started or the current link changed meanwhile.
    enum class TMeasure { Shown, Hidden, NoAnswer };
    TMeasure measure(bool bringIntoView, QPointer<TTheBrowser> &alive);
    bool measureCurrentLink(bool bringIntoView, QPointer<TTheBrowser> &alive);
    bool storeLinkRect(const TLinkView &link);
    void storeLinkText(const TLinkView &link);
    void stopIfBusy();
    bool load(const QString &url);
    // Loads `url` once the event loop turns, unless another load or
    // navigation of the program starts first.
    void loadSoon(const QString &url);
    // Stops a busy page and starts `go`; a page that does not let go is
    // replaced, with its process, by `fresh` (a fresh document made from the
    // history), or when that cannot be done discarded, and `address` opened.
    void leaveFor(const QUrl &address, const std::function<bool()> &fresh, const std::function<void()> &go);
    void discardStuckPage(const QUrl &address, const std::function<bool()> &fresh);
    // The history entry `offset` steps from the current one, shown fresh.
    std::function<bool()> freshHistoryEntry(int offset);
    bool goTo(const QString &url);
    void applyTextZoom();
    void applyZoom();
    QRect clientRect() const;

    int FVXPos = 0;
    int FVYPos = 0;
    int FWXWidth = 0;
    int FWYWidth = 0;
    int FWXPos = 0;
    int FWYPos = 0;
    int FVXWidth = 0;
    int FVYWidth = 0;
    bool FAutoAdjustSizes = false;
    int FCurrentLink = -1;
    QString fCurrentLinkText;
    int FLinkVXWidth = 0;
    int FLinkVYWidth = 0;
    int FLinkVXPos = 0;
    int FLinkVYPos = 0;
    QString fStartURL;
    QString fLastURL;
    int fTextZoom = 2;
    int fZoom = 100;

    std::shared_ptr<const TBrowserHost> m_host;
    QWebEngineView *m_view = nullptr;
    TWebPage *m_page = nullptr;
    TPageLeaveWatch *m_leave = nullptr;
    // The links read at the last document completion (AllLinks).
    TLinkSnapshot m_links;
    // Counts admitted main-frame navigations: work begun for one document
    // stops when another has started meanwhile.
    quint64 m_navigation = 0;
    // Counts the loads and navigations that the program starts: a load put
    // off to the next turn of the event loop (loadSoon) gives way to any
    // started meanwhile.
    quint64 m_loads = 0;
    bool m_loading = false;
    bool m_hasDocument = false;
    bool m_remeasurePending = false;
    // An admitted main-frame navigation waits for its document.
    bool m_documentAwaited = false;
    // The document completed while the frame was not on screen.
    bool m_linksOnShow = false;
};

} // namespace korvel
