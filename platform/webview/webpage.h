#pragma once
// The page of an embedded web view. Every navigation, sub-frames included,
// is put to `beforeNavigate` first; windows that a page opens never appear:
// their address goes to `newWindow` instead, and downloads are refused.
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace korvel {

class TWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit TWebPage(QObject *parent = nullptr);

    // True lets the navigation go on. Called inside the engine: it must not
    // wait, and whatever it wants to run afterwards it queues.
    std::function<bool(const QUrl &url, bool isMainFrame)> beforeNavigate;
    // The address that the page wanted to open in a window of its own.
    std::function<void(const QUrl &url)> newWindow;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};

// The profile of every page: nothing is stored on disk and every download
// is cancelled.
QWebEngineProfile *WebProfile();

} // namespace korvel
