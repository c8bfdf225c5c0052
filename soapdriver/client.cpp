// Calls on the platform's event service. Each call has its own proxy and
// gSOAP context, so the timer and the workers never share one.
#include "client.h"

#include "evtcall.h"
#include "network.h"
#include "state.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace korvel::domelo {

namespace {

constexpr int32_t kEvtFailed = 106;

void reportDone(int32_t handle, int32_t result)
{
    if (!handle)
        return;
    {
        // The mark is cleared first, so that the host may send the next
        // command as soon as it hears of this one's end.
        std::lock_guard guard(State().lock);
        if (State().pending == handle)
            State().pending = 0;
    }
    TDrvCommandDone done{handle, result};
    CallHost(MGR_COMMAND_DONE, &done);
}

// Sends one event; 0 or the error value of a failed call.
int32_t sendEvent(nstor__SoapEvent &event, const char *name, SocketCutter &cutter)
{
    if (State().local) {
        Trace("%s success", name);
        return 0;
    }
    EvtCall call(3, &cutter);
    nsevt__soapEventResponse response{};
    if (call.sendEvent(event, response) != SOAP_OK) {
        TraceFault(&call);
        Trace("%s fault", name);
        return SoapError(kEvtFailed);
    }
    Trace("%s success", name);
    return 0;
}

void stampNow(nstor__SoapEvent &event)
{
    const uint64_t now = MillisSince1970();
    event.timestamp = time_t(now / 1000);
    event.milliseconds = unsigned(now % 1000);
}

int32_t doEVT(uint64_t reference, int32_t kind, SocketCutter &cutter)
{
    Trace("DoEVT");
    Trace("EVT %d %llu", kind, (unsigned long long)reference);
    nstor__SoapEvent event;
    event.soap_default(nullptr);
    event.referenceId = reference;
    stampNow(event);
    if (kind == 1) {
        event.response = true;
    } else if (kind == 2) {
        event.timeout = true;
    } else if (kind == 3) {
        event.pseudosensor = true;
    } else if (kind == 9) {
        event.eventSubtype = 9;
        event.timestamp = 0;
        event.milliseconds = 0;
    } else if (kind > 10) {
        event.pseudosensor = true;
        event.response = true;
        event.eventSubtype = uint8_t(kind - 10);
        event.wait = kind - 10;
    }
    return sendEvent(event, "DoEVT", cutter);
}

// Worker threads; finished ones are joined when the next one starts, the
// rest at close.
struct TWorker
{
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<SocketCutter> cutter;
};
std::mutex g_workersLock;
std::list<TWorker> g_workers;

// How long close lets running workers finish a call before it cuts them.
constexpr auto kWorkerGrace = std::chrono::milliseconds(1000);

// `work` runs on a thread of its own with the cut switch of its calls.
template <typename F>
bool startWorker(F work)
{
    std::lock_guard guard(g_workersLock);
    for (auto it = g_workers.begin(); it != g_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = g_workers.erase(it);
        } else {
            ++it;
        }
    }
    try {
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto cutter = std::make_shared<SocketCutter>();
        g_workers.push_back({std::thread([work, done, cutter] {
                                 work(*cutter);
                                 *done = true;
                             }),
                             done, cutter});
    } catch (...) {
        return false;
    }
    return true;
}

// The timer thread, and the cut switch of its registration calls.
std::thread g_timer;
std::mutex g_timerLock;
std::condition_variable g_timerWake;
bool g_timerStop = false;
std::unique_ptr<SocketCutter> g_timerCutter;

void timerThread(SocketCutter *cutter)
{
    auto due = std::chrono::milliseconds(100000);
    std::unique_lock guard(g_timerLock);
    while (!g_timerWake.wait_for(guard, due, [] { return g_timerStop; })) {
        due = std::chrono::milliseconds(30000);
        guard.unlock();
        if (!State().local) {
            Trace("periodic reregister");
            Register(true, cutter);
        }
        guard.lock();
    }
}

} // namespace

void UpdateAddresses(const std::vector<TAddress> &platform)
{
    TPluginState &state = State();
    std::string url = "http://" + ServiceAddress(state.bindAddress, platform) + ":8003";
    if (url.size() > 35)
        url.resize(35);
    std::vector<std::string> texts;
    for (const TAddress &address : platform)
        texts.push_back(address.text);
    std::lock_guard guard(state.lock);
    state.ownUrl = std::move(url);
    state.platformAddresses = std::move(texts);
}

void UpdateAddressesAtOpen()
{
    TPluginState &state = State();
    const std::string host = HostOfUrl(state.evtUrl);
    if (state.local) {
        // No registration will look the name up: one look-up, bounded as
        // an event's connect is.
        UpdateAddresses(Resolve(host, std::chrono::steady_clock::now() + std::chrono::seconds(3)));
    } else {
        // The registration that follows looks a name up.
        UpdateAddresses(NumericAddress(host));
    }
}

int Register(bool on, SocketCutter *cutter)
{
    TPluginState &state = State();
    EvtCall call(on ? 15 : 3, cutter);
    if (on) {
        // The one look-up of the platform's name serves the call, the
        // address registered and the peers the service lets in.
        const std::vector<TAddress> &platform = call.addresses();
        if (!platform.empty())
            UpdateAddresses(platform);
    }
    std::string addr;
    {
        std::lock_guard guard(state.lock);
        addr = state.ownUrl;
    }
    Trace("(de)register");
    Trace("%s", addr.c_str());
    nsevt__registerKWUResponse response{};
    const bool ok = call.sendRegistration(MillisSince1970(), addr.data(), on, response) == SOAP_OK;
    bool registered;
    {
        std::lock_guard guard(state.lock);
        state.registered = ok && on;
        registered = state.registered;
    }
    if (!ok)
        TraceFault(&call);
    else
        Trace(on ? "registered" : "deregistered");
    if (!state.local && on && !state.notify[kAlarmObject].empty()) {
        const std::string text = Format("<fromto><state>%s</state></fromto><ref>%s</ref>",
                                        registered ? "true" : "false", state.notify[kAlarmObject].c_str());
        if (SendTypedCommand("reference", nullptr, text) < 1)
            Trace("error set alarm dis/enable");
    }
    return on && !ok ? -6 : 0;
}

bool StartTimer()
{
    std::lock_guard guard(g_timerLock);
    g_timerStop = false;
    try {
        g_timerCutter = std::make_unique<SocketCutter>();
        g_timer = std::thread(timerThread, g_timerCutter.get());
    } catch (...) {
        return false;
    }
    return true;
}

void StopTimer()
{
    {
        std::lock_guard guard(g_timerLock);
        g_timerStop = true;
    }
    g_timerWake.notify_all();
    // A registration in progress is of no use any more.
    if (g_timerCutter)
        g_timerCutter->cut();
    if (g_timer.joinable())
        g_timer.join();
    g_timerCutter.reset();
}

bool StartDoAC(int32_t handle, int32_t type, unsigned long reference, int32_t subtype, uint32_t wait)
{
    return startWorker([=](SocketCutter &cutter) {
        Trace("DoAC");
        Trace("AC %d,%lu,%d,%u", type, reference, subtype, wait);
        nstor__SoapEvent event;
        event.soap_default(nullptr);
        event.eventType = uint8_t(type);
        event.referenceId = uint32_t(reference);
        event.eventSubtype = uint8_t(subtype);
        event.wait = int(wait);
        reportDone(handle, sendEvent(event, "DoAC", cutter));
    });
}

bool StartDoEVT(int32_t handle, uint64_t reference, int32_t kind)
{
    return startWorker([=](SocketCutter &cutter) { reportDone(handle, doEVT(reference, kind, cutter)); });
}

bool StartDoEVTconfirm(int32_t handle, int line)
{
    return startWorker([=](SocketCutter &cutter) {
        Trace("DoEVTconfirm");
        if (State().local) {
            Trace("DoEVTconfirm local success");
            reportDone(handle, 0);
            return;
        }
        uint64_t reference = 0;
        {
            std::lock_guard guard(State().lock);
            for (const TSlot &slot : State().slots)
                if (slot.line == line)
                    reference = slot.id;
        }
        reportDone(handle, doEVT(reference, 10 + line, cutter));
        Trace("DoEVTconfirm success");
    });
}

void JoinWorkers()
{
    std::list<TWorker> workers;
    {
        std::lock_guard guard(g_workersLock);
        workers.swap(g_workers);
    }
    const auto graceEnd = std::chrono::steady_clock::now() + kWorkerGrace;
    for (TWorker &worker : workers) {
        while (!worker.done->load() && std::chrono::steady_clock::now() < graceEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        worker.cutter->cut();
    }
    for (TWorker &worker : workers)
        worker.thread.join();
}

} // namespace korvel::domelo
