#include "soapfixture.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::test {

class EvtRecorder::Service : public evtService
{
public:
    explicit Service(EvtRecorder &owner) : owner_(owner)
    {
        accept_timeout = 1;
        recv_timeout = 5;
        send_timeout = 5;
        bind_flags = SO_REUSEADDR;
        readBytes_ = frecv;
        frecv = recordingRecv;
    }
    // The bytes of the request being served.
    std::string request;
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
    stop_ = true;
    thread_.join();
}

void EvtRecorder::run()
{
    while (!stop_) {
        service_->request.clear();
        if (soap_valid_socket(service_->accept()))
            service_->serve();
        service_->destroy();
    }
}

std::string EvtRecorder::url(const std::string &host) const
{
    return "http://" + (host.empty() ? address_ : host) + ":" + std::to_string(port_);
}

std::vector<std::string> EvtRecorder::requests()
{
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

bool EvtRecorder::waitEvents(size_t count, int ms)
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return events_.size() >= count; });
}

TestHost &SoapPluginTest::host()
{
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
    host().setHandler([this](int32_t msg, intptr_t data) { return answer(msg, data); });
    host().clearCalls();
    static bool initialised = false;
    if (!initialised) {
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

int32_t SoapPluginTest::answer(int32_t msg, intptr_t data)
{
    switch (msg) {
    case MGR_NEW_HANDLE: {
        std::lock_guard guard(lock_);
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
    broadcastData = data;
    TDrvBroadcast record{};
    record.cbSize = DRV_BROADCAST_SIZE;
    std::snprintf(record.szMessage, sizeof record.szMessage, "%s", name.c_str());
    return host().proc(DM_BROADCAST, &record);
}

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
    for (const auto &texts : typedCommands())
        result.push_back(texts.at(2));
    return result;
}

std::string HttpExchange(const std::string &request, const char *source, bool halfClose, const char *target)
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
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (halfClose)
            ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, size_t(n));
    }
    ::close(fd);
    return answer;
}

std::string GetVersionRequest()
{
    const std::string body =
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:nskwu=\"urn:kwu\"><SOAP-ENV:Body><nskwu:getVersion><messageId>5</messageId></nskwu:getVersion>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nConnection: close\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

Trickler::Trickler(std::chrono::milliseconds period)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8003);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    thread_ = std::thread([this, period] {
        static const char request[] = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n"
                                      "Content-Length: 1000\r\n\r\n<SOAP-ENV:Envelope";
        std::unique_lock guard(lock_);
        for (const char *next = request; *next && !stop_; ++next) {
            if (::send(fd_, next, 1, MSG_NOSIGNAL) != 1)
                break;
            wake_.wait_for(guard, period, [this] { return stop_; });
        }
    });
}

Trickler::~Trickler()
{
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace korvel::test
