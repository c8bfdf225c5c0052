#pragma once
// Leaving a page that does not let go. A navigation away from a page goes
// through the page's process: while a script of the page runs on (a loop
// that never ends), a navigation within the same site never begins, and
// stopping the page does not end the script.
//
// The watch asks the page for a sign of life when a navigation away from it
// starts, and asks again after every answer until the new document has
// loaded: a page may answer first and begin to loop only in its unload or
// pagehide handler, which runs as the new document commits. A page that
// answers no ask for a few seconds while its process keeps the processor
// busy loops; one that answers no ask for six seconds waits for something
// that does not come. Either counts as stuck, and `stuck` runs, once: the
// owner then discards the page, which ends its process, and loads the
// address anew. A handler that works for a second or two as the page is left
// (beforeunload, unload) is waited for; a page that waits for its turn on a
// busy machine answers late, and is kept. A load that is stopped does not
// end the watch.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class QWebEnginePage;

namespace korvel {

// How long one ask of a page being left is waited for before it is sent
// again; the page counts as silent from then on (IsPageSilent).
inline constexpr int kLeaveBoundMs = 1500;

class TPageLeaveWatch : public QObject
{
public:
    explicit TPageLeaveWatch(QObject *parent = nullptr);

    // Watches a navigation away from `page` that has just been started.
    // While a watch runs, a newer navigation only takes its `stuck` over: a
    // page that stays busy is left within the first bound.
    void watch(QWebEnginePage *page, std::function<void()> stuck);
    // The page answered in another way, or went.
    void cancel();
    bool watching() const { return bool(m_stuck); }

private:
    void ask(quint64 watchId);
    void check();
    void answered(quint64 watchId, bool alive);

    QPointer<QWebEnginePage> m_page;
    QMetaObject::Connection m_loadEnded;
    std::function<void()> m_stuck;
    quint64 m_watchId = 0;
    // Runs from an ask that has not been answered yet; the page's process
    // and how long it had kept the processor busy when it started.
    QElapsedTimer m_silence;
    qint64 m_silencePid = 0;
    qint64 m_silenceBusyMs = -1;
    QTimer *m_check = nullptr;
};

} // namespace korvel
