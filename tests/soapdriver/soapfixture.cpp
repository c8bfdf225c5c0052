/*
 * Supplies both ends that the SOAP plugin's tests need: event services for the plugin to call, and
 * a host and HTTP clients that call the plugin. EvtRecorder answers through gSOAP and keeps what
 * it received, while StallingEvtService answers slowly on bare sockets. SoapPluginTest plays the
 * manager, handing out handles, settings and data and collecting command results. The servers work
 * on threads of their own, which start once the socket is bound and are joined before it is
 * closed. Recorded data is shared with the test under a lock.
 */
#include "soapfixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::test {

// Runs on the recorder's thread alone. Its handlers store a call together with its raw bytes under
// one lock, so a test that sees an event also finds the request behind it.
class EvtRecorder::Service : public evtService
{
public:
    explicit Service(EvtRecorder &owner) : owner_(owner)
    {
        // gSOAP takes positive timeouts as seconds. With no client, accept gives up after one
        // second, which is what lets run() notice stop_.
        accept_timeout = 1;
        recv_timeout = 5;
        send_timeout = 5;
        bind_flags = SO_REUSEADDR;
        // The old callback has to be saved before it is replaced; the other way round
        // recordingRecv would call itself without end.
        readBytes_ = frecv;
        frecv = recordingRecv;
    }
    // The bytes of the request being served.
    std::string request;
    // A copy serves to hand a connection to another thread, which does not happen here.
    evtService *copy() override { return nullptr; }
    int getParameter(ULONG64, short, nsevt__getParameterResponse &) override { return SOAP_OK; }
    int registerKWU(ULONG64, char *addr, bool on, nsevt__registerKWUResponse &result) override
    {
        std::lock_guard guard(owner_.lock_);
        owner_.requests_.push_back(request);
        owner_.registrations_.push_back({addr ? addr : "", on});
        result.status = 0;
        owner_.changed_.notify_all();
        return SOAP_OK;
    }
    int Rawdata(nstor__Rawdata *, nsevt__RawdataResponse &) override { return SOAP_OK; }
    int soapEvent(nstor__SoapEvent *e, nsevt__soapEventResponse &result) override
    {
        TReceivedEvent r;
        // A request without an event is recorded as well, so waitEvents counts it.
        if (e) {
            r = {e->id, e->eventType, e->eventSubtype, (long long)e->timestamp, e->milliseconds,
                 e->pseudosensor, e->referenceId, e->response, e->timeout, e->wait};
        }
        std::lock_guard guard(owner_.lock_);
        owner_.requests_.push_back(request);
        owner_.events_.push_back(r);
        result.response = 0;
        owner_.changed_.notify_all();
        return SOAP_OK;
    }
    int Alarm(nstor__Alarm *, nsevt__AlarmResponse &) override { return SOAP_OK; }

private:
    static size_t recordingRecv(::soap *context, char *buffer, size_t length)
    {
        // The context gSOAP passes is the service itself, seen through its base. A read that
        // yields 0 bytes appends nothing.
        auto *self = static_cast<Service *>(context);
        const size_t n = self->readBytes_(context, buffer, length);
        self->request.append(buffer, n);
        return n;
    }
    size_t (*readBytes_)(::soap *, char *, size_t) = nullptr;
    EvtRecorder &owner_;
};

EvtRecorder::EvtRecorder(const std::string &address)
    : service_(std::make_unique<Service>(*this))
    , address_(address)
{
    // Port 0 lets the system choose a free port, which getsockname then reads back for url().
    // Clients that connect before run() accepts wait in the backlog of 10.
    const SOAP_SOCKET master = service_->bind(address.c_str(), 0, 10);
    EXPECT_TRUE(soap_valid_socket(master));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(master, reinterpret_cast<sockaddr *>(&local), &length);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { run(); });
}

EvtRecorder::~EvtRecorder()
{
    // The thread looks at the flag between two accepts, so an idle recorder takes up to about a
    // second to end.
    stop_ = true;
    thread_.join();
}

void EvtRecorder::run()
{
    while (!stop_) {
        // The bytes of one connection must not run into the next. destroy() frees what gSOAP
        // allocated for the request, so it comes after serve().
        service_->request.clear();
        if (soap_valid_socket(service_->accept()))
            service_->serve();
        service_->destroy();
    }
}

// An empty host means the address the recorder was bound to.
std::string EvtRecorder::url(const std::string &host) const
{
    return "http://" + (host.empty() ? address_ : host) + ":" + std::to_string(port_);
}

std::vector<std::string> EvtRecorder::requests()
{
    // Returns a copy, so the caller can go through it while the thread adds more.
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<TReceivedEvent> EvtRecorder::events()
{
    std::lock_guard guard(lock_);
    return events_;
}

std::vector<TRegistration> EvtRecorder::registrations()
{
    std::lock_guard guard(lock_);
    return registrations_;
}

// Counts events since the recorder was made, not since this call, so earlier ones can satisfy it
// at once. False means that ms passed first.
bool EvtRecorder::waitEvents(size_t count, int ms)
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return events_.size() >= count; });
}

TestHost &SoapPluginTest::host()
{
    // One host serves all tests of the process, so the plugin is loaded once. A failed load marks
    // the test as failed, but the host is still returned.
    static TestHost *host = [] {
        auto *h = new TestHost;
        if (!h->load(KORVEL_SOAP_PLUGIN))
            ADD_FAILURE() << h->error();
        return h;
    }();
    return *host;
}

void SoapPluginTest::SetUp()
{
    // The handler is bound to this fixture object, so each test installs its own, and does so
    // before init() can ask for anything.
    host().setHandler([this](int32_t msg, intptr_t data) { return answer(msg, data); });
    host().clearCalls();
    static bool initialised = false;
    if (!initialised) {
        // A failed assertion leaves SetUp here with the flag still false, so the next test tries
        // init() again.
        ASSERT_EQ(host().init(), 0x10000);
        initialised = true;
    }
}

void SoapPluginTest::TearDown()
{
    closePlugin();
}

int32_t SoapPluginTest::openPlugin()
{
    const int32_t result = host().open();
    // Only a result of 0 counts as open. closePlugin does nothing otherwise, so a test may close
    // the plugin itself before TearDown.
    open_ = result == 0;
    return result;
}

void SoapPluginTest::closePlugin()
{
    if (open_) {
        EXPECT_EQ(host().close(), 0x4001);
    }
    open_ = false;
}

// The manager's side of the conversation; msg decides which record data points to. lock_ covers
// the handle counter and the results. The settings and prepared answers are read without it and
// have to be set before the plugin can ask for them.
int32_t SoapPluginTest::answer(int32_t msg, intptr_t data)
{
    switch (msg) {
    case MGR_NEW_HANDLE: {
        std::lock_guard guard(lock_);
        // Counting up before use makes the first sequence number 1.
        return DrvMakeHandle(1, uint32_t(++sequence_));
    }
    case MGR_COMMAND_DONE: {
        const auto *done = reinterpret_cast<const TDrvCommandDone *>(data);
        std::lock_guard guard(lock_);
        results_[done->hCommand] = done->nResult;
        done_.notify_all();
        return 0;
    }
    case MGR_GET_SETTING: {
        auto *request = reinterpret_cast<TDrvSettingRequest *>(data);
        const auto it = settings.find(request->szName);
        if (it == settings.end())
            return 0;
        std::snprintf(request->szValue, sizeof request->szValue, "%s", it->second.c_str());
        return 1;
    }
    case MGR_GET_BROADCAST_DATA: {
        auto *request = reinterpret_cast<TDrvDataRequest *>(data);
        std::snprintf(request->szValue, sizeof request->szValue, "%s", broadcastData.c_str());
        return 1;
    }
    case MGR_GET_COMMAND_DATA: {
        auto *request = reinterpret_cast<TDrvDataRequest *>(data);
        // The plugin asks twice: without a buffer it learns the size including the final zero,
        // then it fetches the text. "abc" needs 4 bytes, so a buffer of 3 gets 0 and no data.
        if (!request->lpBuffer)
            return int32_t(configAnswer.size() + 1);
        if (request->cbBuffer < int32_t(configAnswer.size() + 1))
            return 0;
        std::memcpy(request->lpBuffer, configAnswer.c_str(), configAnswer.size() + 1);
        return 1;
    }
    case MGR_SEND_TYPED_COMMAND:
        return typedAnswer;
    case MGR_SEND_COMMAND:
        return sendAnswer;
    default:
        return 0;
    }
}

int32_t SoapPluginTest::textCommand(const std::string &text, int32_t device)
{
    TDrvCommand command{};
    command.nDevice = device;
    command.nDataType = DT_TEXT;
    std::snprintf(command.szText, sizeof command.szText, "%s", text.c_str());
    return host().proc(DM_COMMAND, &command);
}

int32_t SoapPluginTest::broadcast(const std::string &name, const std::string &data)
{
    // The record carries only the name. The plugin fetches the data with MGR_GET_BROADCAST_DATA,
    // possibly within the call below, so it has to be in place first.
    broadcastData = data;
    TDrvBroadcast record{};
    record.cbSize = DRV_BROADCAST_SIZE;
    std::snprintf(record.szMessage, sizeof record.szMessage, "%s", name.c_str());
    return host().proc(DM_BROADCAST, &record);
}

// Results stay stored, so a command that finished before this call is found at once, and asking
// twice gives the same answer. No value means that ms passed without a result.
std::optional<int32_t> SoapPluginTest::waitDone(int32_t handle, int ms)
{
    std::unique_lock guard(lock_);
    if (!done_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return results_.count(handle) > 0; }))
        return std::nullopt;
    return results_[handle];
}

std::vector<std::vector<std::string>> SoapPluginTest::typedCommands()
{
    std::vector<std::vector<std::string>> result;
    for (const THostCall &call : host().calls(MGR_SEND_TYPED_COMMAND))
        result.push_back(call.texts);
    return result;
}

std::vector<std::string> SoapPluginTest::typedTexts()
{
    std::vector<std::string> result;
    // Takes the third text of each call; at() throws if a call has fewer.
    for (const auto &texts : typedCommands())
        result.push_back(texts.at(2));
    return result;
}

// Binds to source first, so the service sees that address as its peer; the port stays 0 and the
// system picks one. The receive limit keeps a silent service from blocking a test for good. The
// caller closes the descriptor; -1 means no connection.
int ConnectToService(const char *source, const char *target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8003);
    inet_pton(AF_INET, target, &to.sin_addr);
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Everything the server sends until it closes (or stays silent for 5 s).
std::string readAnswer(int fd)
{
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, size_t(n));
    return answer;
}

} // namespace

// An empty result stands for a refused connection as well as for no answer. halfClose ends the
// sending side only, so the service sees the end of input while its answer can still be read.
// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that ends
// the process.
std::string HttpExchange(const std::string &request, const char *source, bool halfClose, const char *target)
{
    const int fd = ConnectToService(source, target);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    std::string answer = readAnswer(fd);
    ::close(fd);
    return answer;
}

// With pieces of 1000 a request of 2500 bytes goes out as 1000, 1000 and 500, with a pause after
// the first two. piece must be above 0, or the loop would not advance.
std::string PacedExchange(const std::string &request, size_t piece, std::chrono::milliseconds pause)
{
    const int fd = ConnectToService();
    if (fd < 0)
        return {};
    for (size_t done = 0; done < request.size(); done += piece) {
        const size_t n = std::min(piece, request.size() - done);
        if (::send(fd, request.data() + done, n, MSG_NOSIGNAL) != ssize_t(n))
            break;
        // The pause ends early when the server answers: it took no more.
        pollfd answered{fd, POLLIN, 0};
        if (done + n < request.size() && ::poll(&answered, 1, int(pause.count())) > 0)
            break;
    }
    std::string answer = readAnswer(fd);
    ::close(fd);
    return answer;
}

namespace {

// A request of the kwu service with its HTTP header; `operation` is the
// body's content.
std::string kwuRequest(const std::string &operation)
{
    const std::string body =
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:nskwu=\"urn:kwu\"><SOAP-ENV:Body>" + operation + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // "Connection: close" makes the service hang up after its answer; otherwise readAnswer would
    // sit out its 5 seconds.
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nConnection: close\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

std::string GetVersionRequest()
{
    return kwuRequest("<nskwu:getVersion><messageId>5</messageId></nskwu:getVersion>");
}

// config goes into the XML as it is, so markup characters in it must already be escaped.
std::string SetConfigRequest(const std::string &config)
{
    return kwuRequest("<nskwu:setConfig><config>" + config + "</config><md5>0</md5></nskwu:setConfig>");
}

// Sends one byte per period of a request that can't become complete: 1000 body bytes are announced
// and 18 exist. After the last one the thread ends, but the connection stays open until the
// destructor.
Trickler::Trickler(std::chrono::milliseconds period)
{
    fd_ = ConnectToService();
    if (fd_ < 0)
        return;
    thread_ = std::thread([this, period] {
        static const char request[] = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n"
                                      "Content-Length: 1000\r\n\r\n<SOAP-ENV:Envelope";
        std::unique_lock guard(lock_);
        for (const char *next = request; *next && !stop_; ++next) {
            if (::send(fd_, next, 1, MSG_NOSIGNAL) != 1)
                break;
            // The wait releases the lock, which gives the destructor its chance to set stop_ and
            // cut a long period short.
            wake_.wait_for(guard, period, [this] { return stop_; });
        }
    });
}

Trickler::~Trickler()
{
    {
        // Setting the flag under the lock keeps the wake-up from falling between the thread's
        // check and its sleep. The join comes before close, so the thread can't send on a closed
        // descriptor.
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

struct StallingEvtService::TClient
{
    int fd = -1;
    bool asked = false; // the request arrived
    // Position in the answer of the next byte to send.
    size_t sent = 0;
    std::chrono::steady_clock::time_point due;
};

StallingEvtService::StallingEvtService(TMode mode, std::chrono::milliseconds period)
    : mode_(mode)
    , period_(period)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The eventfd sits in the poll set beside the sockets, so the destructor can end a waiting
    // poll at once.
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

StallingEvtService::~StallingEvtService()
{
    const uint64_t one = 1;
    EXPECT_EQ(::write(wake_, &one, sizeof one), ssize_t(sizeof one));
    thread_.join();
    ::close(wake_);
    ::close(listener_);
}

std::string StallingEvtService::url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

// One thread serves all clients. poll returns after 50 ms at the latest, so bytes go out even when
// nothing arrives, and a period below that may stretch to about 50 ms.
void StallingEvtService::run()
{
    using namespace std::chrono;
    static const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 280\r\n\r\n"
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:nsevt=\"urn:evt\"><SOAP-ENV:Body>"
        "<nsevt:soapEventResponse><response>0</response></nsevt:soapEventResponse></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>";
    static const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
    std::vector<TClient> clients;
    for (;;) {
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const TClient &client : clients)
            fds.push_back({client.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 50);
        if (fds[0].revents)
            break;
        const auto now = steady_clock::now();
        // Client i belongs to fds[i + 2], after the wake and listening entries. Erasing and
        // accepting wait until this loop is over, because either would break that pairing or add
        // clients that were not polled.
        for (size_t i = 0; i + 2 < fds.size(); ++i) {
            TClient &client = clients[i];
            char buffer[4096];
            if (fds[i + 2].revents) {
                const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) {
                    ::close(client.fd);
                    client.fd = -1;
                    continue;
                }
                // The first bytes make the reply due at once; later ones leave the pace alone.
                if (!client.asked)
                    client.due = now;
                client.asked = true;
            }
            if (!client.asked || now < client.due)
                continue;
            // Counted from now, not from the missed time, so a late pass causes no burst.
            client.due = now + period_;
            // Continue mode repeats the interim reply for as long as the client stays. The other
            // mode sends one byte each time and falls silent after the last, with the connection
            // left open.
            if (mode_ == TMode::Continue)
                ::send(client.fd, proceed.data(), proceed.size(), MSG_NOSIGNAL);
            else if (client.sent < answer.size())
                ::send(client.fd, answer.data() + client.sent++, 1, MSG_NOSIGNAL);
        }
        clients.erase(std::remove_if(clients.begin(), clients.end(), [](const TClient &c) { return c.fd < 0; }),
                      clients.end());
        if (fds[1].revents) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back({fd});
                ++accepted_;
            }
        }
    }
    for (const TClient &client : clients)
        ::close(client.fd);
}

} // namespace korvel::test
