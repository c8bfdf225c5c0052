#pragma once
// The page of an embedded web view. Every navigation, sub-frames included,
// is put to `beforeNavigate` first; windows that a page opens never appear:
// their address goes to `newWindow` instead, and downloads are refused.
//
// Nothing that a page does opens a window or leaves the program: its
// alert, confirm and prompt are answered at once without a window (the
// alert's text goes to `alert`, confirm answers no, prompt cancels), a file
// chooser chooses nothing, and a link of any scheme other than http, https
// and file is refused inside the page (a javascript: link never runs), as is
// a file link on a page that is no file itself (the engine would drop it
// unseen); either goes to `refused`.
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace korvel {

class TWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit TWebPage(QObject *parent = nullptr);

    // True lets the navigation go on; it goes on only to a page scheme
    // (IsPageScheme). Called inside the engine: it must not wait, and
    // whatever it wants to run afterwards it queues.
    std::function<bool(const QUrl &url, bool isMainFrame)> beforeNavigate;
    // A link that the page refused itself (another scheme, or a file from a
    // page of the web, which the engine would drop unseen).
    std::function<void(const QUrl &url)> refused;
    // The address that the page wanted to open in a window of its own.
    std::function<void(const QUrl &url)> newWindow;
    // The text of the page's alert.
    std::function<void(const QString &text)> alert;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

private:
    void installLinkGuard();

    // Marks the console messages of the link guard; the page cannot read it.
    QString m_guardToken;
};

// The schemes that the engine shows itself: http, https and file. It hands
// any other to the desktop, so a page may never go there.
bool IsPageScheme(const QUrl &url);

// The profile of every page: nothing is stored on disk and every download
// is cancelled.
QWebEngineProfile *WebProfile();

} // namespace korvel
