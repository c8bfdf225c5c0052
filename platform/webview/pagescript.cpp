#include "platform/webview/pagescript.h"

#include "core/common/waits.h"

#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>
#include <utility>

namespace korvel {

namespace {

// The page's mark while an ask of it is unanswered past its time.
constexpr char kSilentProperty[] = "korvelSilent";
// How long an ask of a silent page waits.
constexpr int kSilentGraceMs = 60;

void setSilent(QWebEnginePage *page, bool silent)
{
    if (page)
        page->setProperty(kSilentProperty, silent ? QVariant(true) : QVariant());
}

// Shared with the engine's callback, which may come after the wait gave up.
struct TAnswer
{
    WaitEvent done;
    QVariant value;
    bool received = false;
    bool gaveUp = false;
};

// Any answer shows that the page's scripts run again.
void runScript(QWebEnginePage *page, const QString &script, std::function<void(const QVariant &)> answered)
{
    QPointer<QWebEnginePage> guard(page);
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                        [guard, answered = std::move(answered)](const QVariant &value) {
                            setSilent(guard, false);
                            answered(value);
                        });
}

} // namespace

bool IsPageSilent(const QWebEnginePage *page)
{
    return page && page->property(kSilentProperty).toBool();
}

void ForgetSilence(QWebEnginePage *page)
{
    setSilent(page, false);
}

std::optional<QVariant> RunPageScript(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    if (!page)
        return std::nullopt;
    // A silent page that answers meanwhile is asked as usual; the answers of
    // a page that loops come no more, and only the grace is lost.
    const bool silent = IsPageSilent(page);
    auto answer = std::make_shared<TAnswer>();
    QPointer<QWebEnginePage> guard(page);
    // A page freed inside the wait ends it at once.
    const QMetaObject::Connection gone =
        QObject::connect(page, &QObject::destroyed, [answer] { answer->done.set(); });
    runScript(page, script, [answer](const QVariant &value) {
        answer->value = value;
        answer->received = true;
        answer->done.set();
    });
    WaitEvent *events[] = {&answer->done};
    int result = WaitForHandlesTimeout(events, silent ? kSilentGraceMs : timeoutMs);
    if (result == kWaitTimedOut && silent && guard && !IsPageSilent(guard))
        result = WaitForHandlesTimeout(events, timeoutMs);
    QObject::disconnect(gone);
    if (result == kWaitTimedOut && !answer->received)
        setSilent(guard, true);
    if (result != 0 || !answer->received || !guard)
        return std::nullopt;
    return answer->value;
}

void RunPageScriptAsync(QWebEnginePage *page, const QString &script, int timeoutMs, QObject *context,
                        std::function<void(std::optional<QVariant>)> done)
{
    struct TPending
    {
        std::function<void(std::optional<QVariant>)> done;
        QPointer<QObject> context;
        QMetaObject::Connection gone;
        bool finished = false;
        void finish(std::optional<QVariant> value)
        {
            if (std::exchange(finished, true))
                return;
            QObject::disconnect(gone);
            if (context)
                done(std::move(value));
        }
    };
    auto pending = std::make_shared<TPending>();
    pending->done = std::move(done);
    pending->context = context;
    if (!page) {
        QTimer::singleShot(0, context, [pending] { pending->finish(std::nullopt); });
        return;
    }
    QPointer<QWebEnginePage> guard(page);
    QTimer::singleShot(timeoutMs, context, [pending, guard] {
        if (pending->finished)
            return;
        setSilent(guard, true);
        pending->finish(std::nullopt);
    });
    pending->gone = QObject::connect(page, &QObject::destroyed, context, [pending] { pending->finish(std::nullopt); });
    // The engine may answer from inside runJavaScript: the answer is handed
    // on from the event loop, as promised.
    runScript(page, script, [pending](const QVariant &value) {
        if (pending->context)
            QTimer::singleShot(0, pending->context.data(), [pending, value] { pending->finish(value); });
    });
}

} // namespace korvel
