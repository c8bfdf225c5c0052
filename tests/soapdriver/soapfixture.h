#pragma once
// Shared fixtures of the SOAP plug-in tests: the plug-in loaded into the
// test host with settings from a table, a recording event service on a
// loopback port, and small HTTP helpers.
#include "plugins/testhost.h"

#include "soapH.h"
#include "soapevtService.h"
#include "soapkwuProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

inline constexpr int32_t kSoapDriverID = 0x4001;
inline const char kServiceUrl[] = "http://127.0.0.1:8003";

// One soapEvent as the event service received it.
struct TReceivedEvent
{
    unsigned long long id = 0;
    int eventType = 0;
    int eventSubtype = 0;
    long long timestamp = -1;
    unsigned milliseconds = 0;
    bool pseudosensor = false;
    unsigned long long referenceId = 0;
    bool response = false;
    bool timeout = false;
    int wait = 0;
};

struct TRegistration
{
    std::string addr;
    bool on = false;
};

// A recording event service on `address` (127.0.0.1 unless told) and a
// port of its own.
class EvtRecorder
{
public:
    explicit EvtRecorder(const std::string &address = "127.0.0.1");
    ~EvtRecorder();
    // The service's URL, with `host` in place of its bound address if given.
    std::string url(const std::string &host = {}) const;
    std::vector<TReceivedEvent> events();
    std::vector<TRegistration> registrations();
    // The bytes of each request received, HTTP header included.
    std::vector<std::string> requests();
    // Waits until `count` events arrived (at most `ms`).
    bool waitEvents(size_t count, int ms = 5000);

private:
    class Service;
    friend class Service;
    void run();
    std::unique_ptr<Service> service_;
    std::string address_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<TReceivedEvent> events_;
    std::vector<TRegistration> registrations_;
    std::vector<std::string> requests_;
};

// The plug-in in the test host, answering from `settings`.
class SoapPluginTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TestHost &host();
    int32_t openPlugin();
    void closePlugin();
    int32_t textCommand(const std::string &text, int32_t device = 3);
    int32_t broadcast(const std::string &name, const std::string &data);
    // Waits for the completion of `handle`; its result.
    std::optional<int32_t> waitDone(int32_t handle, int ms = 8000);
    // The XML texts of the typed commands the plug-in sent.
    std::vector<std::string> typedTexts();
    std::vector<std::vector<std::string>> typedCommands();

    std::map<std::string, std::string> settings{{"local", "true"}, {"bindaddress", "127.0.0.1"}};
    std::atomic<int32_t> typedAnswer{1};
    std::atomic<int32_t> sendAnswer{1};
    std::string broadcastData;
    std::string configAnswer; // what MGR_GET_COMMAND_DATA delivers
    std::vector<std::string> sentCommands;

private:
    int32_t answer(int32_t msg, intptr_t data);
    std::mutex lock_;
    std::condition_variable done_;
    std::map<int32_t, int32_t> results_;
    int32_t sequence_ = 0;
    bool open_ = false;
};

// A connection to `target`:8003 from `source`, or -1.
int ConnectToService(const char *source = "127.0.0.1", const char *target = "127.0.0.1");

// A raw HTTP exchange with `target`:8003 from `source`; the whole answer.
// With `halfClose` the client ends its sending side after the request (a
// truncated request then ends at once instead of at the server's time-out).
std::string HttpExchange(const std::string &request, const char *source = "127.0.0.1", bool halfClose = false,
                         const char *target = "127.0.0.1");

// A raw HTTP exchange with 127.0.0.1:8003 that sends the request `piece`
// bytes at a time, `pause` apart, until it is sent or the server answers;
// the whole answer.
std::string PacedExchange(const std::string &request, size_t piece, std::chrono::milliseconds pause);

// A setConfig request with its HTTP header.
std::string SetConfigRequest(const std::string &config);

// A getVersion request with its HTTP header.
std::string GetVersionRequest();

// A client of 127.0.0.1:8003 that sends a request one byte every `period`
// until it is destroyed or the server closes the connection.
class Trickler
{
public:
    explicit Trickler(std::chrono::milliseconds period);
    ~Trickler();
    bool connected() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// An event service on loopback that takes each request and never finishes
// its answer: it trickles a real answer a byte every `period`, or sends
// "HTTP/1.1 100 Continue" every `period`, for as long as the client waits.
class StallingEvtService
{
public:
    enum class TMode { Trickle, Continue };
    StallingEvtService(TMode mode, std::chrono::milliseconds period);
    ~StallingEvtService();
    std::string url() const;
    // Connections accepted so far.
    int accepted() const { return accepted_; }

private:
    struct TClient;
    void run();
    TMode mode_;
    std::chrono::milliseconds period_;
    int listener_ = -1;
    int wake_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

} // namespace korvel::test
