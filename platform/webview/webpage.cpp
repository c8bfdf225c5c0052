#include "platform/webview/webpage.h"

#include <QCoreApplication>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#if defined(__SANITIZE_ADDRESS__)
// Builds with AddressSanitizer (tests): the web engine's own code frees some
// objects through a base class of another size, which is not ours to find.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

namespace korvel {

QWebEngineProfile *WebProfile()
{
    // Without a storage name the profile is off the record. It belongs to
    // the application, so it outlives every page.
    static QWebEngineProfile *profile = [] {
        // The engine starts with the first profile. A page that it keeps
        // frozen for going back and forward answers no script when it comes
        // back, so every document is loaded afresh instead.
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--disable-back-forward-cache"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --disable-back-forward-cache");
        auto *p = new QWebEngineProfile(QCoreApplication::instance());
        QObject::connect(p, &QWebEngineProfile::downloadRequested,
                         [](QWebEngineDownloadRequest *download) { download->cancel(); });
        return p;
    }();
    return profile;
}

TWebPage::TWebPage(QObject *parent) : QWebEnginePage(WebProfile(), parent)
{
    // Pages may not open windows of their own: the address is handed on,
    // and no page is ever made for it (createWindow).
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        if (newWindow)
            newWindow(request.requestedUrl());
    });
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
}

bool TWebPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    return !beforeNavigate || beforeNavigate(url, isMainFrame);
}

QWebEnginePage *TWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

} // namespace korvel
