// A bounded call on the platform's event service.
#include "evtcall.h"

#include "network.h"
#include "state.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::domelo {

namespace {

using Clock = std::chrono::steady_clock;

// These two limits serve twice: as gSOAP's own timeouts and as the totals of the send and receive
// phases in bounds_.
constexpr int kSendSeconds = 7;
constexpr int kReceiveSeconds = 3;
constexpr const char *kSoapEncoding = "http://schemas.xmlsoap.org/soap/encoding/";

// Whether the non-blocking connect of `fd` ended well before `deadline`.
bool connected(int fd, Clock::time_point deadline, const SocketCutter &cutter)
{
    using namespace std::chrono;
    // The time left is worked out anew in each round, so a poll interrupted by a signal does not
    // push the deadline back.
    for (;;) {
        const auto left = deadline - Clock::now();
        if (cutter.isCut() || left <= Clock::duration::zero())
            return false;
        pollfd p{fd, POLLOUT, 0};
        // Rounded up, so that 0.4 ms left waits 1 ms. Rounded down it would be 0, and the loop
        // would spin until the deadline.
        const int r = ::poll(&p, 1, int(ceil<milliseconds>(left).count()));
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0) {
            // A refused connection wakes the poll just as a successful one does; SO_ERROR tells
            // the two apart.
            int error = 0;
            socklen_t length = sizeof error;
            return !cutter.isCut() && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
}

} // namespace

// The connect limit starts here, not at the first request, so the look-up and the attempts on the
// addresses share it. Without a cutter from the caller the call uses own_, so cutter_ is never
// null.
EvtCall::EvtCall(int connectSeconds, SocketCutter *cutter)
    : evtProxy(SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING, SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING)
    , connectDeadline_(Clock::now() + std::chrono::seconds(connectSeconds))
    , cutter_(cutter ? cutter : &own_)
    , bounds_({std::chrono::seconds(kReceiveSeconds)}, {std::chrono::seconds(kSendSeconds)})
{
    max_keep_alive = 100;
    send_timeout = kSendSeconds;
    recv_timeout = kReceiveSeconds;
    connect_timeout = connectSeconds;
    // Sending to a peer that has closed then fails with an error instead of raising SIGPIPE, which
    // by default ends the whole process.
    socket_flags = MSG_NOSIGNAL;
    maxlevel = 64;
    // An answer may have at most 1,048,576 bytes.
    recv_maxlength = 1u << 20;
    // gSOAP's connect hook: the soap_connect in post() arrives in open() through it.
    fopen = open;
    bounds_.install(this);
    // The bounds watch the same flag as the cutter, so a cut also ends the waits of the send and
    // receive phases.
    bounds_.setCut(cutter_->flag());
    url_ = State().evtUrl;
}

EvtCall::~EvtCall()
{
    // The cutter may belong to the caller and outlive this call, so it has to let go of the socket
    // before the context is torn down.
    cutter_->detach();
    destroy();
}

const std::vector<TAddress> &EvtCall::addresses()
{
    // Set before the look-up, so that an empty result counts as the answer too and a later use
    // does not look up again.
    if (!resolved_) {
        resolved_ = true;
        addresses_ = Resolve(HostOfUrl(url_), connectDeadline_, cutter_->flag());
    }
    return addresses_;
}

int EvtCall::connectTo(const TAddress &address)
{
    const int fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Attached before connecting, so that a cut can reach the socket while the connection is still
    // being set up.
    if (!cutter_->attach(fd)) {
        ::close(fd);
        return -1;
    }
    const int r = ::connect(fd, reinterpret_cast<const sockaddr *>(&address.address), address.length);
    // A non-blocking connect either succeeds at once or reports EINPROGRESS; in the second case
    // connected() waits for its outcome.
    if (r == 0 || (errno == EINPROGRESS && connected(fd, connectDeadline_, *cutter_))) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    errnum = errno;
    // Detached before the close: the system may hand the same descriptor number to another thread
    // right afterwards, and a late cut would then hit a foreign socket.
    cutter_->detach();
    ::close(fd);
    return -1;
}

// Takes just the port from gSOAP and ignores its host, since gSOAP's own look-up would not keep to
// the connect limit. The addresses are tried in order and the first that accepts wins. If the
// first of two refuses after 10 ms, the second has the rest of the limit.
SOAP_SOCKET EvtCall::open(::soap *context, const char *, const char *, int port)
{
    auto *self = static_cast<EvtCall *>(context);
    const std::vector<TAddress> &list = self->addresses();
    for (const TAddress &address : list) {
        const int fd = self->connectTo(WithPort(address, port));
        if (fd >= 0)
            return fd;
        if (Clock::now() >= self->connectDeadline_ || self->cutter_->isCut())
            break;
    }
    const char *reason = list.empty() ? "the event service's host did not resolve in time"
                                      : "the event service did not accept the connection in time";
    soap_set_sender_error(context, "connect failed", reason, SOAP_TCP_ERROR);
    return SOAP_INVALID_SOCKET;
}

// An empty endpoint fails as a connection failure would; the proxy's
// built-in location is never used.
bool EvtCall::reachable()
{
    if (!url_.empty())
        return true;
    soap_set_sender_error(this, "no event service", "dEVT is empty", SOAP_TCP_ERROR);
    return false;
}

// One request, framed here so that the envelope declares the encoding
// style. `mark` marks the request's data for serialisation, `operation`
// writes the operation element.
template <typename Mark, typename Write>
int EvtCall::post(Mark mark, Write operation)
{
    ::soap *context = this;
    // Writes the whole envelope. gSOAP's functions return 0 on success, so the first failure ends
    // the chain. It may run twice, once to count and once to send, and has to write the same bytes
    // both times.
    auto message = [&] {
        return soap_set_attr(context, "SOAP-ENV:encodingStyle", kSoapEncoding, 1) || soap_envelope_begin_out(context)
               || soap_putheader(context) || soap_body_begin_out(context) || operation(context)
               || soap_body_end_out(context) || soap_envelope_end_out(context);
    };
    soap_begin(context);
    soap_set_version(context, 1);
    encodingStyle = nullptr; // on the envelope only, not again on the body
    soap_serializeheader(context);
    mark(context);
    // The counting pass: with SOAP_IO_LENGTH set the message is written without being sent, to
    // learn its length for the HTTP header.
    if (soap_begin_count(context) || ((mode & SOAP_IO_LENGTH) && message()) || soap_end_count(context))
        return error;
    if (soap_connect(context, url_.c_str(), "") || message() || soap_end_send(context))
        return soap_closesock(context);
    return SOAP_OK;
}

int EvtCall::sendEvent(nstor__SoapEvent &event, nsevt__soapEventResponse &response)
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
    // The answer is read only after a complete send; otherwise the error of the send is returned
    // and `response` stays as it was.
    return sent != SOAP_OK ? sent : recv_soapEvent(response);
}

int EvtCall::sendRegistration(ULONG64 messageId, char *addr, bool on, nsevt__registerKWUResponse &response)
{
    if (!reachable())
        return error;
    // Both passes of post() read this local request. It holds `addr` as a plain pointer, so the
    // caller's text must stay valid until the call returns.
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

} // namespace korvel::domelo
