#pragma once
// Leaving a page that does not let go. A navigation away from a page goes
// through the page's process: while a script of the page runs on (a loop
// that never ends), a navigation within the same site never begins, and
// stopping the page does not end the script.
//
// The watch asks the page for a sign of life when a navigation away from it
// starts, and asks again after every answer until the new document has
// loaded: a page may answer first and begin to loop only in its unload or
// pagehide handler, which runs as the new document commits. When an ask
// gets no answer while the page's process has kept the processor busy for a
// few seconds (a loop), or no ask is answered for kLeaveCapMs (a page
// that waits for a busy machine answers late, and is kept until then), the
// page counts as stuck and `stuck` runs, once: the owner then discards the page, which ends its process, and
// loads the address anew. A load that is stopped does not end the watch.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class QWebEnginePage;

namespace korvel {

// How long a page may keep a navigation away from it from beginning.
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
    void answered(quint64 watchId, bool alive);

    QPointer<QWebEnginePage> m_page;
    QMetaObject::Connection m_loadEnded;
    std::function<void()> m_stuck;
    quint64 m_watchId = 0;
    // Runs while the page has not answered an ask, from the end of the first
    // unanswered one; the processor time of the page's process at its start.
    QElapsedTimer m_silence;
    qint64 m_silenceCpuMs = -1;
};

} // namespace korvel
