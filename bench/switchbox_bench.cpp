// The switch box's part of a press: from a change of the modem-status lines
// (a pseudo-terminal with the modem-line preload) to the input event that
// the plug-in hands the host, with the host's 50 ms tick running; and the
// plug-in's own work in that time, a tick that reports an event.
#include "tests/input/minihost.h"
#include "tests/input/pseudoport.h"
#include "plugins/api/zrtick.h"

#include <benchmark/benchmark.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace korvel;
using namespace korvel::test;

namespace {

using Clock = std::chrono::steady_clock;

struct TSwitchBox
{
    TSwitchBox()
        : plugin(PlaceFile(PluginPath("Tastera"), folder.path()))
        , port(folder.path(), 1)
    {
        index = host.add(plugin, {{"a32reset", "0"}});
        host.host(index).open();
    }
    ~TSwitchBox() { host.host(index).close(); }

    TempFolder folder;
    std::string plugin;
    PseudoPort port;
    MiniHost host;
    size_t index = 0;
};

// Line change to input event, the host ticking every 50 ms on its own thread.
void BM_LineChangeToInputEvent(benchmark::State &state)
{
    TSwitchBox box;
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        auto next = Clock::now();
        while (!stop) {
            box.host.host(box.index).proc(DM_TIMER, intptr_t(ZrTickCount()));
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
        }
    });
    std::vector<double> latencies;
    int lines = 0;
    for (auto _ : state) {
        const size_t before = box.host.events().size();
        lines = lines ? 0 : TIOCM_CTS;
        const auto start = Clock::now();
        box.port.setLines(lines);
        while (box.host.events().size() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        latencies.push_back(seconds * 1000.0);
        state.SetIterationTime(seconds);
        // A random phase against the poll and the tick for the next change.
        std::this_thread::sleep_for(std::chrono::milliseconds(37 + 13 * (lines ? 1 : 3)));
    }
    stop = true;
    ticker.join();
    std::sort(latencies.begin(), latencies.end());
    state.counters["max_ms"] = latencies.back();
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["min_ms"] = latencies.front();
}
BENCHMARK(BM_LineChangeToInputEvent)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The plug-in's work on the tick that reports a press or release: the
// debounced state and the call of the host.
void BM_TickReportingAnEvent(benchmark::State &state)
{
    TSwitchBox box;
    int lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lines = lines ? 0 : TIOCM_CTS;
        box.port.setLines(lines);
        std::this_thread::sleep_for(std::chrono::milliseconds(130));
        const size_t before = box.host.events().size();
        state.ResumeTiming();
        box.host.host(box.index).proc(DM_TIMER, intptr_t(ZrTickCount()));
        state.PauseTiming();
        if (box.host.events().size() != before + 1)
            state.SkipWithError("no event on the tick");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TickReportingAnEvent)->Iterations(30)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    EnsureModemPreload(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
