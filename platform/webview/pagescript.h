#pragma once
// Scripts that the program runs in a page, in a script world of their own:
// the page's scripts neither see nor change what they keep.
//
// A page whose own script runs for long (or forever) answers nothing until
// it is through. A page that let an ask run out of time counts as silent
// until any answer of it arrives: meanwhile the waiting asks give up after a
// short grace, so that a busy page costs the program one bounded wait, not
// one per ask.
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

class QWebEnginePage;

namespace korvel {

// A page that does not answer within this time (a script that runs for
// long, a page process that hangs) gets no more waiting.
inline constexpr int kScriptTimeoutMs = 1000;
// Reading all links of a document once, when it completes, may take longer
// on a page of tens of thousands of links; nothing waits for that answer.
inline constexpr int kLinkListTimeoutMs = 3000;

// Runs `script` and waits for its answer with the program's pumping wait.
// Nothing when the time runs out, the page is silent, goes, or the program is
// ending. Anything may run inside the wait: callers re-check their state
// after it.
std::optional<QVariant> RunPageScript(QWebEnginePage *page, const QString &script,
                                      int timeoutMs = kScriptTimeoutMs);

// Runs `script` without waiting: `done` gets the answer, or nothing once
// `timeoutMs` has passed first. It is called once, from the event loop,
// unless `context` went before.
void RunPageScriptAsync(QWebEnginePage *page, const QString &script, int timeoutMs, QObject *context,
                        std::function<void(std::optional<QVariant>)> done);

// True while an ask of the page ran out of time and no answer of the page has
// come since.
bool IsPageSilent(const QWebEnginePage *page);
// A new document (or a new page process) answers for itself: what the last
// one left unanswered no longer counts.
void ForgetSilence(QWebEnginePage *page);

} // namespace korvel
