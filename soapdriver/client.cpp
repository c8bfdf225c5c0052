// Calls on the platform's event service. Each call has its own proxy and
// gSOAP context, so the timer and the workers never share one.
#include "client.h"

#include "network.h"
#include "state.h"

#include "soapH.h"
#include "soapevtProxy.h"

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

// A proxy with the time limits of one call.
class EvtCall : public evtProxy
{
public:
    explicit EvtCall(int connectSeconds)
        : evtProxy(SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING, SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING)
    {
        max_keep_alive = 100;
        send_timeout = 7;
        recv_timeout = 3;
        connect_timeout = connectSeconds;
        socket_flags = MSG_NOSIGNAL;
        maxlevel = 64;
        recv_maxlength = 1u << 20;
        url = State().evtUrl;
    }

    // An empty endpoint fails as a connection failure would; the proxy's
    // built-in location is never used.
    bool reachable()
    {
        if (!url.empty())
            return true;
        soap_set_sender_error(this, "no event service", "dEVT is empty", SOAP_TCP_ERROR);
        return false;
    }

    std::string url;

    // One request, framed here so that the envelope declares the encoding
    // style. `mark` marks the request's data for serialisation, `operation`
    // writes the operation element.
    template <typename Mark, typename Write>
    int post(Mark mark, Write operation)
    {
        ::soap *context = this;
        auto message = [&] {
            return soap_set_attr(context, "SOAP-ENV:encodingStyle", kSoapEncoding, 1)
                   || soap_envelope_begin_out(context) || soap_putheader(context) || soap_body_begin_out(context)
                   || operation(context) || soap_body_end_out(context) || soap_envelope_end_out(context);
        };
        soap_begin(context);
        soap_set_version(context, 1);
        encodingStyle = nullptr; // on the envelope only, not again on the body
        soap_serializeheader(context);
        mark(context);
        if (soap_begin_count(context) || ((mode & SOAP_IO_LENGTH) && message()) || soap_end_count(context))
            return error;
        if (soap_connect(context, url.c_str(), "") || message() || soap_end_send(context))
            return soap_closesock(context);
        return SOAP_OK;
    }

    int sendEvent(nstor__SoapEvent &event, nsevt__soapEventResponse &response)
    {
        if (!reachable())
            return error;
        // The element carries its derived type, as every event type does.
        const auto mark = [&](::soap *context) { event.soap_serialize(context); };
        const int sent = post(mark, [&](::soap *context) {
            return soap_element_begin_out(context, "nsevt:soapEvent", 0, nullptr)
                   || event.soap_out(context, "soapEvent", -1, "nstor:SoapEvent")
                   || soap_element_end_out(context, "nsevt:soapEvent");
        });
        return sent != SOAP_OK ? sent : recv_soapEvent(response);
    }

    int sendRegistration(ULONG64 messageId, char *addr, bool on, nsevt__registerKWUResponse &response)
    {
        if (!reachable())
            return error;
        nsevt__registerKWU request{};
        request.messageId = messageId;
        request.addr = addr;
        request.on = on;
        const auto mark = [&](::soap *context) { soap_serialize_nsevt__registerKWU(context, &request); };
        const int sent = post(mark, [&](::soap *context) {
            return soap_put_nsevt__registerKWU(context, &request, "nsevt:registerKWU", "");
        });
        return sent != SOAP_OK ? sent : recv_registerKWU(response);
    }

private:
    static constexpr const char *kSoapEncoding = "http://schemas.xmlsoap.org/soap/encoding/";
};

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
int32_t sendEvent(nstor__SoapEvent &event, const char *name)
{
    if (State().local) {
        Trace("%s success", name);
        return 0;
    }
    EvtCall call(3);
    nsevt__soapEventResponse response{};
    if (call.sendEvent(event, response) != SOAP_OK) {
        TraceFault(&call);
        Trace("%s fault", name);
        call.destroy();
        return SoapError(kEvtFailed);
    }
    Trace("%s success", name);
    call.destroy();
    return 0;
}

void stampNow(nstor__SoapEvent &event)
{
    const uint64_t now = MillisSince1970();
    event.timestamp = time_t(now / 1000);
    event.milliseconds = unsigned(now % 1000);
}

int32_t doEVT(uint64_t reference, int32_t kind)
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
    return sendEvent(event, "DoEVT");
}

// Worker threads; finished ones are joined when the next one starts, the
// rest at close.
struct TWorker
{
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};
std::mutex g_workersLock;
std::list<TWorker> g_workers;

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
        g_workers.push_back({std::thread([work, done] {
                                 work();
                                 *done = true;
                             }),
                             done});
    } catch (...) {
        return false;
    }
    return true;
}

// The timer thread.
std::thread g_timer;
std::mutex g_timerLock;
std::condition_variable g_timerWake;
bool g_timerStop = false;

void timerThread()
{
    auto due = std::chrono::milliseconds(100000);
    std::unique_lock guard(g_timerLock);
    while (!g_timerWake.wait_for(guard, due, [] { return g_timerStop; })) {
        due = std::chrono::milliseconds(30000);
        guard.unlock();
        if (!State().local) {
            Trace("periodic reregister");
            UpdateAddresses();
            Register(true);
        }
        guard.lock();
    }
}

} // namespace

void UpdateAddresses()
{
    TPluginState &state = State();
    // Resolved here, not on the server thread for every connection.
    std::vector<std::string> platform = AddressesOf(HostOfUrl(state.evtUrl));
    std::string url = "http://" + ServiceAddress(state.bindAddress, state.evtUrl) + ":8003";
    if (url.size() > 35)
        url.resize(35);
    std::lock_guard guard(state.lock);
    state.ownUrl = std::move(url);
    state.platformAddresses = std::move(platform);
}

int Register(bool on)
{
    TPluginState &state = State();
    EvtCall call(on ? 15 : 3);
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
    call.destroy();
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
        g_timer = std::thread(timerThread);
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
    if (g_timer.joinable())
        g_timer.join();
}

bool StartDoAC(int32_t handle, int32_t type, unsigned long reference, int32_t subtype, uint32_t wait)
{
    return startWorker([=] {
        Trace("DoAC");
        Trace("AC %d,%lu,%d,%u", type, reference, subtype, wait);
        nstor__SoapEvent event;
        event.soap_default(nullptr);
        event.eventType = uint8_t(type);
        event.referenceId = uint32_t(reference);
        event.eventSubtype = uint8_t(subtype);
        event.wait = int(wait);
        reportDone(handle, sendEvent(event, "DoAC"));
    });
}

bool StartDoEVT(int32_t handle, uint64_t reference, int32_t kind)
{
    return startWorker([=] { reportDone(handle, doEVT(reference, kind)); });
}

bool StartDoEVTconfirm(int32_t handle, int line)
{
    return startWorker([=] {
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
        reportDone(handle, doEVT(reference, 10 + line));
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
    for (TWorker &worker : workers)
        worker.thread.join();
}

} // namespace korvel::domelo
