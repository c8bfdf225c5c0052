#include "platform/webview/pagescript.h"

#include "core/common/waits.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace korvel {

namespace {

// Shared with the engine's callback, which may come after the wait gave up.
struct TAnswer
{
    WaitEvent done;
    QVariant value;
    bool received = false;
};

} // namespace

std::optional<QVariant> RunPageScript(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    if (!page)
        return std::nullopt;
    auto answer = std::make_shared<TAnswer>();
    QPointer<QWebEnginePage> guard(page);
    // A page freed inside the wait ends it at once.
    const QMetaObject::Connection gone =
        QObject::connect(page, &QObject::destroyed, [answer] { answer->done.set(); });
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant &value) {
        answer->value = value;
        answer->received = true;
        answer->done.set();
    });
    WaitEvent *events[] = {&answer->done};
    const int result = WaitForHandlesTimeout(events, timeoutMs);
    QObject::disconnect(gone);
    if (result != 0 || !answer->received || !guard)
        return std::nullopt;
    return answer->value;
}

} // namespace korvel
