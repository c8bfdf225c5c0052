#include "core/common/waits.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace korvel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEnding = -2;
constexpr int kNotSettled = -1;

std::atomic<bool> gProgramEnding{false};

// The threads that are waiting right now, so that a `set` from any thread
// can wake them: through their event dispatcher, or through the condition
// variable when a thread has none (no application object).
struct Waiters
{
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<QAbstractEventDispatcher *> dispatchers;
    // Threads inside a wait. Counted before they first look at their
    // events, so a `set` that finds none waiting need not wake anybody:
    // whoever comes later sees the event set.
    std::atomic<int> count{0};
};

// Counts the calling thread among the waiters for its scope.
class WaiterCount
{
public:
    explicit WaiterCount(Waiters &w) : m_waiters(w) { ++m_waiters.count; }
    ~WaiterCount() { --m_waiters.count; }
    WaiterCount(const WaiterCount &) = delete;
    WaiterCount &operator=(const WaiterCount &) = delete;

private:
    Waiters &m_waiters;
};

Waiters &waiters()
{
    // Never destroyed: events may still be set while statics go away.
    static Waiters *w = new Waiters;
    return *w;
}

void WakeWaiters()
{
    Waiters &w = waiters();
    if (w.count.load() == 0)
        return;
    std::lock_guard lock(w.mutex);
    for (QAbstractEventDispatcher *d : w.dispatchers)
        d->wakeUp();
    w.condition.notify_all();
}

class DispatcherRegistration
{
public:
    explicit DispatcherRegistration(QAbstractEventDispatcher *dispatcher) : m_dispatcher(dispatcher)
    {
        Waiters &w = waiters();
        std::lock_guard lock(w.mutex);
        w.dispatchers.push_back(m_dispatcher);
    }
    ~DispatcherRegistration()
    {
        Waiters &w = waiters();
        std::lock_guard lock(w.mutex);
        auto it = std::find(w.dispatchers.begin(), w.dispatchers.end(), m_dispatcher);
        if (it != w.dispatchers.end())
            w.dispatchers.erase(it);
    }
    DispatcherRegistration(const DispatcherRegistration &) = delete;
    DispatcherRegistration &operator=(const DispatcherRegistration &) = delete;

private:
    QAbstractEventDispatcher *m_dispatcher;
    WaiterCount m_counted{waiters()};
};

// The lowest index whose event is signalled (consuming an auto-reset one).
int FirstSignalled(std::span<WaitEvent *const> events)
{
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i] && events[i]->tryConsume())
            return int(i);
    return kNotSettled;
}

// What a wait returns when it need not wait any longer: kEnding once the
// program is ending (checked first), else the first signalled event;
// kNotSettled otherwise.
int Settled(std::span<WaitEvent *const> events)
{
    if (IsProgramEnding())
        return kEnding;
    return FirstSignalled(events);
}

// Whole milliseconds until `due`, rounded up so that a wake-up never comes
// early; 0 when it has passed.
int RemainingMs(Clock::time_point due)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    if (left <= 0)
        return 0;
    return int(std::min<int64_t>(left, std::numeric_limits<int>::max()));
}

QAbstractEventDispatcher *CurrentDispatcher()
{
    QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance();
    if (!d && QCoreApplication::instance()) {
        // A thread that Qt did not start gets its dispatcher with its first
        // event loop.
        QEventLoop loop;
        d = QAbstractEventDispatcher::instance();
    }
    return d;
}

int PumpingWait(QAbstractEventDispatcher *dispatcher, std::span<WaitEvent *const> events,
                std::optional<Clock::time_point> due)
{
    DispatcherRegistration registration(dispatcher);
    // The due time only needs to wake the loop: the check below decides.
    QTimer wakeTimer;
    wakeTimer.setSingleShot(true);
    wakeTimer.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (const int settled = Settled(events); settled != kNotSettled)
            return settled;
        if (due) {
            const int left = RemainingMs(*due);
            if (left == 0)
                return kWaitTimedOut;
            if (!wakeTimer.isActive())
                wakeTimer.start(left);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

int BlockingWait(std::span<WaitEvent *const> events, std::optional<Clock::time_point> due)
{
    Waiters &w = waiters();
    std::unique_lock lock(w.mutex);
    const WaiterCount counted(w);
    for (;;) {
        if (const int settled = Settled(events); settled != kNotSettled)
            return settled;
        if (!due) {
            w.condition.wait(lock);
        } else {
            if (Clock::now() >= *due)
                return kWaitTimedOut;
            w.condition.wait_until(lock, *due);
        }
    }
}

int WaitAny(std::span<WaitEvent *const> events, std::optional<Clock::time_point> due)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (QAbstractEventDispatcher *dispatcher = CurrentDispatcher())
        return PumpingWait(dispatcher, events, due);
    return BlockingWait(events, due);
}

// The one sleep timer: a manual-reset event that a cancel sets and each
// sleep clears before it waits.
WaitEvent &SleepTimer()
{
    static WaitEvent *timer = new WaitEvent(true);
    return *timer;
}

} // namespace

// ---------------------------------------------------------------------------

struct WaitEvent::Private
{
    explicit Private(bool manual) : manualReset(manual) {}
    const bool manualReset;
    std::atomic<bool> signalled{false};
};

WaitEvent::WaitEvent(bool manualReset) : d(std::make_unique<Private>(manualReset)) {}

WaitEvent::~WaitEvent() = default;

void WaitEvent::set()
{
    d->signalled.store(true);
    WakeWaiters();
}

void WaitEvent::reset()
{
    d->signalled.store(false);
}

bool WaitEvent::isSet() const
{
    return d->signalled.load();
}

bool WaitEvent::tryConsume()
{
    if (d->manualReset)
        return d->signalled.load();
    return d->signalled.exchange(false);
}

void SetProgramEnding(bool ending)
{
    gProgramEnding.store(ending);
    if (ending)
        WakeWaiters();
}

bool IsProgramEnding()
{
    return gProgramEnding.load();
}

bool WaitForHandle(WaitEvent &event)
{
    WaitEvent *const events[] = {&event};
    return WaitAny(events, std::nullopt) == 0;
}

int WaitForHandles(std::span<WaitEvent *const> events)
{
    if (events.empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return -1;
    }
    return WaitAny(events, std::nullopt);
}

int WaitForHandlesTimeout(std::span<WaitEvent *const> events, int milliseconds)
{
    if (milliseconds < 0 || events.empty())
        return WaitForHandles(events);
    return WaitAny(events, Clock::now() + std::chrono::milliseconds(milliseconds));
}

bool SleepWithMessages(int milliseconds)
{
    WaitEvent &timer = SleepTimer();
    timer.reset();
    if (milliseconds <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return !IsProgramEnding();
    }
    WaitEvent *const events[] = {&timer};
    return WaitAny(events, Clock::now() + std::chrono::milliseconds(milliseconds)) != kEnding;
}

bool CancelSleep()
{
    SleepTimer().set();
    return true;
}

} // namespace korvel
