#pragma once
// Helpers of the input plug-in tests: host ticks and the events they bring.
#include "input/minihost.h"
#include "plugins/api/zrtick.h"

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

// One reported press ("+3") or release ("-3") of an input.
inline std::string EventText(const TDrvInputEvent &event)
{
    return (event.nFlags & DRV_EVENT_PRESSED ? "+" : "-") + std::to_string(event.nInput);
}

inline std::vector<std::string> EventTexts(const MiniHost &host)
{
    std::vector<std::string> texts;
    for (const TSeenEvent &seen : host.events())
        texts.push_back(EventText(seen.event));
    return texts;
}

// Ticks the plug-in every 50 ms for `ms` milliseconds.
inline void TickFor(MiniHost &host, size_t index, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        host.host(index).proc(DM_TIMER, intptr_t(ZrTickCount()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
}

// Ticks until `count` events came or `ms` passed; answers whether they came.
inline bool TickUntilEvents(MiniHost &host, size_t index, size_t count, int ms = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (host.events().size() < count && std::chrono::steady_clock::now() < end) {
        host.host(index).proc(DM_TIMER, intptr_t(ZrTickCount()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return host.events().size() >= count;
}

// A switch pressed (down) or let go at `atMs` after the start of a play.
struct TSwitchStep
{
    int atMs;
    bool down;
};

// Taps of `holdMs`, the first at `firstMs`, one every `everyMs`.
inline std::vector<TSwitchStep> Taps(int count, int firstMs, int holdMs, int everyMs)
{
    std::vector<TSwitchStep> steps;
    for (int k = 0; k < count; ++k) {
        steps.push_back({firstMs + k * everyMs, true});
        steps.push_back({firstMs + k * everyMs + holdMs, false});
    }
    return steps;
}

// Two presses of a switch that bounces: let go 80 ms after it went down
// and down again 20 ms later, then let go for good 100 ms after that; the
// second press 450 ms after the first.
inline std::vector<TSwitchStep> BouncingPresses(int firstMs)
{
    std::vector<TSwitchStep> steps;
    for (int at : {firstMs, firstMs + 450})
        steps.insert(steps.end(), {{at, true}, {at + 80, false}, {at + 100, true}, {at + 200, false}});
    return steps;
}

// The timing that every device with a debounce must keep, with the host's
// ticks every 50 ms: presses that begin and end between two ticks, presses
// shorter and longer than minimumdown, and a switch that bounces within
// minimumup. `presses` is the number of press-and-release pairs wanted.
struct TTimingCase
{
    const char *name;
    Settings settings;
    std::vector<TSwitchStep> steps;
    int untilMs;
    size_t presses;
};

inline std::vector<TTimingCase> TimingCases()
{
    return {
        {"presses of 5 ms between ticks", {}, Taps(4, 15, 5, 100), 450, 4},
        {"presses shorter than minimumdown", {{"minimumdown", "200"}}, Taps(2, 10, 100, 200), 600, 0},
        {"presses longer than minimumdown", {{"minimumdown", "80"}}, Taps(2, 10, 200, 300), 650, 2},
        {"bounces within minimumup", {{"minimumup", "200"}}, BouncingPresses(10), 900, 2},
    };
}

// Plays `steps` through `act` (a real key or button through XTest) in time
// with host ticks every 50 ms from 0 to `untilMs`. A step at the time of a
// tick comes before it. Each tick carries the count the host took when its
// timer fired, some milliseconds before this plug-in's turn: the plug-ins
// before it in the list take theirs first.
inline void PlayWithTicks(MiniHost &host, size_t index, const std::vector<TSwitchStep> &steps, int untilMs,
                          const std::function<void(bool down)> &act)
{
    constexpr uint32_t kTurnMs = 3;
    const auto start = std::chrono::steady_clock::now();
    const auto at = [&](int ms) { std::this_thread::sleep_until(start + std::chrono::milliseconds(ms)); };
    size_t next = 0;
    for (int tick = 0; tick <= untilMs; tick += 50) {
        for (; next < steps.size() && steps[next].atMs <= tick; ++next) {
            at(steps[next].atMs);
            act(steps[next].down);
        }
        at(tick);
        host.host(index).proc(DM_TIMER, intptr_t(ZrTickCount() - kTurnMs));
    }
}

// The driver's open export with a record of the test's own making.
inline int32_t OpenWith(TestHost &host, const TDrvInputTable *table, int32_t cbSize = DRV_OPEN_SIZE)
{
    auto *open = reinterpret_cast<TQuenzaDriverOpenFn *>(dlsym(host.library(), ZRD_EXPORT_OPEN));
    TDrvOpenData record{};
    record.cbSize = cbSize;
    record.lpInputs = const_cast<TDrvInputTable *>(table);
    return open(table || cbSize ? &record : nullptr);
}

// The error text of a plug-in error as "[<id>,<code>,<file>] <text>".
inline std::string ErrorTextOf(int32_t driverID, int32_t code, const std::string &file, const std::string &text)
{
    return "[" + std::to_string(driverID) + "," + std::to_string(code) + "," + file + "] " + text;
}

} // namespace korvel::test
