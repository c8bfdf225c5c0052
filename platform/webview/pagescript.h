#pragma once
// Scripts that the program runs in a page, in a script world of their own:
// the page's scripts neither see nor change what they keep.
#include <QVariant>

#include <optional>

class QWebEnginePage;

namespace korvel {

// A page that does not answer within this time (a script that runs
// forever, a page process that hangs) gets no more waiting.
inline constexpr int kScriptTimeoutMs = 1000;
// Reading all links of a document once, when it completes, may take longer
// on a page of tens of thousands of links.
inline constexpr int kLinkListTimeoutMs = 3000;

// Runs `script` and waits for its answer with the program's pumping wait.
// Nothing when the time runs out, the page goes or the program is ending.
// Anything may run inside the wait: callers re-check their state after it.
std::optional<QVariant> RunPageScript(QWebEnginePage *page, const QString &script,
                                      int timeoutMs = kScriptTimeoutMs);

} // namespace korvel
