#pragma once
// The one way the GUI thread waits: for events, completions, sleeps and
// process ends, while the Qt event loop keeps running. Anything may run
// inside a wait (timers, hot keys, nested commands), so callers re-check
// their state afterwards. Every wait ends when the program is ending.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace korvel {

// A waitable event. `set` may be called from any thread and wakes a GUI
// thread that waits on it. An auto-reset event is consumed by the wait that
// it ends; a manual-reset event stays set until `reset`.
class WaitEvent
{
public:
    explicit WaitEvent(bool manualReset = false);
    ~WaitEvent();
    WaitEvent(const WaitEvent &) = delete;
    WaitEvent &operator=(const WaitEvent &) = delete;

    void set();
    void reset();
    bool isSet() const;
    // Consumes the signal of an auto-reset event; true when it was set.
    bool tryConsume();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The program-is-ending flag: set once when the program starts to close.
void SetProgramEnding(bool ending);
bool IsProgramEnding();

// Waits for `event`, pumping events. True when the event was signalled and
// the program is not ending, false when it is ending.
bool WaitForHandle(WaitEvent &event);

// Waits for any of `events`. The index of the signalled one; -1 for an empty
// list, -2 when the program is ending.
int WaitForHandles(std::span<WaitEvent *const> events);

// Like WaitForHandles, but gives up after `milliseconds` (kWaitTimedOut);
// a negative time waits without limit.
inline constexpr int kWaitTimedOut = -3;
int WaitForHandlesTimeout(std::span<WaitEvent *const> events, int milliseconds);

// Sleeps on the one sleep timer, pumping events; 0 returns at once. Same
// result as WaitForHandle.
bool SleepWithMessages(int milliseconds);

// Ends a running sleep at once; callable from any thread. A cancel with no
// sleep running is undone by the next sleep.
bool CancelSleep();

} // namespace korvel
