#include "platform/webview/webpage.h"

#include <QCoreApplication>
#include <QUuid>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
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

namespace {

// Runs in the program's script world of every frame before the page's own
// scripts. A link to any scheme but the page schemes is refused before the
// engine sees it: the engine runs a javascript: link inside the page and
// hands other schemes to the desktop, and neither is a navigation that
// reaches acceptNavigationRequest. A file link on a page that is no file
// never reaches it either: the engine drops it. The address goes to the
// program as a console message marked with a token that the page cannot
// read.
const char kLinkGuard[] = R"JS((function (token) {
  window.addEventListener('click', function (event) {
    var link = event.target && event.target.closest ? event.target.closest('a, area') : null;
    if (!link) return;
    var href = link.getAttribute('href');
    if (href === null) href = link.getAttribute('xlink:href');
    if (href === null) return;
    var url;
    try { url = new URL(href, document.baseURI); } catch (e) { return; }
    if (url.protocol === 'http:' || url.protocol === 'https:') return;
    if (url.protocol === 'file:' && location.protocol === 'file:') return;
    event.preventDefault();
    console.log(token + url.href);
  }, true);
})('%1'))JS";

// The confirmation that the engine asks before it leaves a page that wants
// to stay (a page's beforeunload). Its text is the engine's own.
QString LeavePageQuestion()
{
    return QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

} // namespace

bool IsPageScheme(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
}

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

TWebPage::TWebPage(QObject *parent)
    : QWebEnginePage(WebProfile(), parent)
    , m_guardToken(QUuid::createUuid().toString(QUuid::Id128) + QLatin1Char(' '))
{
    // Pages may not open windows of their own: the address is handed on,
    // and no page is ever made for it (createWindow).
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        if (newWindow)
            newWindow(request.requestedUrl());
    });
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // Every address of another scheme that the page itself goes to comes to
    // acceptNavigationRequest, which refuses it, instead of being dropped
    // unseen or, after a user's click, handed to the desktop.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    installLinkGuard();
}

void TWebPage::installLinkGuard()
{
    QWebEngineScript guard;
    guard.setName(QStringLiteral("korvel-link-guard"));
    guard.setWorldId(QWebEngineScript::ApplicationWorld);
    guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    guard.setRunsOnSubFrames(true);
    guard.setSourceCode(QString::fromLatin1(kLinkGuard).arg(m_guardToken));
    scripts().insert(guard);
}

bool TWebPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    const bool admitted = !beforeNavigate || beforeNavigate(url, isMainFrame);
    return admitted && IsPageScheme(url);
}

QWebEnginePage *TWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

void TWebPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    if (alert)
        alert(msg);
}

bool TWebPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    // A page that asks to stay cannot hold the frame; every other question
    // of the page is answered no.
    return msg == LeavePageQuestion();
}

bool TWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

void TWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                        int lineNumber, const QString &sourceID)
{
    if (!message.startsWith(m_guardToken)) {
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
        return;
    }
    // The link was refused inside the page; it is seen as refused here too.
    if (refused)
        refused(QUrl(message.mid(m_guardToken.size())));
}

QStringList TWebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

} // namespace korvel
