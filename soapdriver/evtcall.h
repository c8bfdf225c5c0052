#pragma once
// One call on the platform's event service: an evt proxy with a gSOAP
// context of its own, bounded as a whole in each phase (connect with the
// look-up of the service's host, send, receive) however slowly the service
// answers, and a cut switch that ends it at once.
#include "iobounds.h"
#include "resolver.h"
#include "socketcutter.h"

#include "soapH.h"
#include "soapevtProxy.h"

#include <chrono>
#include <string>
#include <vector>

namespace korvel::domelo {

class EvtCall : public evtProxy
{
public:
    // `cutter` (optional) ends the call from another thread.
    EvtCall(int connectSeconds, SocketCutter *cutter);
    ~EvtCall() override;

    // The event service's addresses: looked up once per call, within the
    // connect limit. Empty when the name does not resolve in time.
    const std::vector<TAddress> &addresses();

    int sendEvent(nstor__SoapEvent &event, nsevt__soapEventResponse &response);
    int sendRegistration(ULONG64 messageId, char *addr, bool on, nsevt__registerKWUResponse &response);

private:
    // gSOAP's connect: to the looked-up addresses, within the connect limit.
    static SOAP_SOCKET open(::soap *context, const char *endpoint, const char *host, int port);
    int connectTo(const TAddress &address);
    bool reachable();
    template <typename Mark, typename Write>
    int post(Mark mark, Write operation);

    std::string url_;
    std::chrono::steady_clock::time_point connectDeadline_;
    SocketCutter own_;
    SocketCutter *cutter_;
    TIoBounds bounds_;
    bool resolved_ = false;
    std::vector<TAddress> addresses_;
};

} // namespace korvel::domelo
