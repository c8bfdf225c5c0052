// The SOAP plug-in on a machine whose network is the test's own namespace:
// only loopback at first, then an address on a network that is not
// loopback, from which peers can connect.
#include "soapfixture.h"

#include "soapdriver/network.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <atomic>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace korvel::test;
using korvel::domelo::NumericAddress;
using korvel::domelo::PeerAllowed;
using korvel::domelo::Resolve;
using korvel::domelo::ServiceAddress;

namespace {

constexpr char kLanAddress[] = "10.253.0.1";

bool setAddress(int fd, const char *name, unsigned long request, const char *address)
{
    ifreq record{};
    std::strncpy(record.ifr_name, name, IFNAMSIZ - 1);
    auto *in = reinterpret_cast<sockaddr_in *>(&record.ifr_addr);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, address, &in->sin_addr);
    return ::ioctl(fd, request, &record) == 0;
}

// Brings the interface `name` up, with an address and mask when given.
bool bringUp(const char *name, const char *address = nullptr, const char *mask = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0;
    if (ok && address)
        ok = setAddress(fd, name, SIOCSIFADDR, address) && setAddress(fd, name, SIOCSIFNETMASK, mask);
    ifreq flags{};
    std::strncpy(flags.ifr_name, name, IFNAMSIZ - 1);
    ok = ok && ::ioctl(fd, SIOCGIFFLAGS, &flags) == 0;
    flags.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The name server that the private resolver configuration names: on
// loopback, where the test can stand in for it.
constexpr char kResolverConfig[] = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

// Makes /etc/resolv.conf, in this mount namespace only, name a name server
// on loopback.
bool useLoopbackNameServer()
{
    char path[] = "/tmp/korvel-resolv-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, kResolverConfig, sizeof kResolverConfig - 1) == ssize_t(sizeof kResolverConfig - 1);
    ::close(fd);
    const bool mounted = written && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                         && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path); // the mount keeps the file
    return mounted;
}

// The whole test process moves into a network namespace of its own with
// only loopback up, and a mount namespace whose resolver asks a name server
// on loopback, before any test starts a thread.
class PrivateNetwork : public ::testing::Environment
{
public:
    void SetUp() override
    {
        entered = ::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 && bringUp("lo");
        resolver = entered && useLoopbackNameServer();
    }
    static inline bool entered = false;
    static inline bool resolver = false;
};
[[maybe_unused]] ::testing::Environment *const g_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// The machine joins a network: an address that is not loopback, and a route
// to its neighbours.
bool joinNetwork()
{
    return bringUp("lo:1", kLanAddress, "255.255.255.0");
}

class SoapNetworkTest : public SoapPluginTest
{
protected:
    void SetUp() override
    {
        if (!PrivateNetwork::entered)
            GTEST_SKIP() << "no private network namespace (the tests need root)";
        SoapPluginTest::SetUp();
        settings["bindaddress"] = ""; // every interface
    }
};

TEST(SoapPeers, LoopbackRangeAndThePlatformOnly)
{
    const std::vector<std::string> platform{"10.253.0.7", "fd00::7"};
    const struct {
        const char *peer;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true}, {"127.1.2.3", true}, {"127.255.255.254", true}, {"::1", true},
        {"10.253.0.7", true}, {"fd00::7", true},
        {"10.253.0.8", false}, {"128.0.0.1", false}, {"::2", false}, {"", false}, {"localhost", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PeerAllowed(c.peer, platform), c.allowed) << c.peer;
    EXPECT_FALSE(PeerAllowed("10.253.0.7", {})) << "no platform: loopback only";
}

TEST_F(SoapNetworkTest, ServiceAddressFollowsTheNetwork)
{
    const auto platform = [](const char *host) { return NumericAddress(host); };
    EXPECT_EQ(ServiceAddress("", platform("10.253.0.9")), "127.0.0.1") << "no route: loopback";
    EXPECT_EQ(ServiceAddress("", {}), "127.0.0.1");
    ASSERT_TRUE(joinNetwork());
    EXPECT_EQ(ServiceAddress("", platform("10.253.0.9")), kLanAddress) << "the route's own end";
    EXPECT_EQ(ServiceAddress("", platform("192.0.2.1")), kLanAddress) << "no route there: the interface";
    EXPECT_EQ(ServiceAddress("10.253.0.1", platform("127.0.0.1")), kLanAddress) << "the bound address";
}

TEST_F(SoapNetworkTest, OpensWithOnlyLoopbackAndRegistersOnceTheNetworkIsUp)
{
    settings["local"] = "true";
    settings["dEVT"] = "http://192.0.2.1:8004";
    ASSERT_EQ(openPlugin(), 0) << "local mode needs no network";
    closePlugin();

    EvtRecorder evt("0.0.0.0");
    settings["local"] = "false";
    settings["dEVT"] = evt.url(kLanAddress);
    ASSERT_EQ(openPlugin(), 0) << "an unreachable platform is no reason to fail";
    EXPECT_TRUE(evt.registrations().empty());
    EXPECT_NE(HttpExchange(GetVersionRequest()).find("getVersionResponse"), std::string::npos)
        << "served on loopback meanwhile";

    ASSERT_TRUE(joinNetwork());
    // The host names the changed driver by its file name.
    EXPECT_EQ(broadcast("driverchanged", "DOMELOSOAP"), 0);
    const auto registrations = evt.registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_TRUE(registrations[0].on);
    EXPECT_EQ(registrations[0].addr, std::string("http://") + kLanAddress + ":8003");
}

// Connects from `source` to `target`:8003, sends nothing and waits for the
// server to end the connection; the bytes it sent, and how long it took.
std::pair<std::string, std::chrono::milliseconds> silentVisit(const char *source, const char *target)
{
    const auto start = std::chrono::steady_clock::now();
    std::string answer = HttpExchange(std::string(), source, false, target);
    return {answer, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

TEST_F(SoapNetworkTest, StrangerIsRefusedBeforeItsRequestIsRead)
{
    ASSERT_TRUE(joinNetwork());
    settings["local"] = "true";
    settings["dEVT"] = "http://127.0.0.1:1";
    ASSERT_EQ(openPlugin(), 0);
    const auto [answer, took] = silentVisit(kLanAddress, kLanAddress);
    EXPECT_EQ(answer, "") << "a refused peer gets nothing";
    EXPECT_LT(took.count(), 1000) << "the server does not wait for a stranger's request";
    const std::string stranger = HttpExchange(GetVersionRequest(), kLanAddress, false, kLanAddress);
    EXPECT_EQ(stranger.find("getVersionResponse"), std::string::npos) << stranger;
    EXPECT_NE(HttpExchange(GetVersionRequest(), "127.0.0.5").find("getVersionResponse"), std::string::npos)
        << "all of 127.0.0.0/8 is loopback";

    // The platform's own address is resolved when the settings are read.
    closePlugin();
    settings["dEVT"] = std::string("http://") + kLanAddress + ":1";
    ASSERT_EQ(openPlugin(), 0);
    EXPECT_NE(HttpExchange(GetVersionRequest(), kLanAddress, false, kLanAddress).find("getVersionResponse"),
              std::string::npos);
}

// A name server on loopback that never answers; it counts the queries.
class SilentNameServer
{
public:
    SilentNameServer()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                char query[512];
                if (::poll(&p, 1, 50) > 0 && ::recv(fd_, query, sizeof query, 0) > 0)
                    ++queries_;
            }
        });
    }
    ~SilentNameServer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool bound() const { return bound_; }
    int queries() const { return queries_; }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

constexpr char kUnansweredName[] = "evt.platform.test";

// How long one look-up of a name the name server never answers takes, and
// how many queries it sends.
std::pair<std::chrono::milliseconds, int> oneLookUp(SilentNameServer &server)
{
    using namespace std::chrono;
    const int before = server.queries();
    const auto start = steady_clock::now();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    EXPECT_NE(getaddrinfo(kUnansweredName, nullptr, &hints, &list), 0);
    if (list)
        freeaddrinfo(list);
    return {duration_cast<milliseconds>(steady_clock::now() - start), server.queries() - before};
}

TEST_F(SoapNetworkTest, NameServerThatNeverAnswersHoldsNobodyPastTheirLimit)
{
    using namespace std::chrono;
    if (!PrivateNetwork::resolver)
        GTEST_SKIP() << "no private resolver configuration";
    SilentNameServer server;
    ASSERT_TRUE(server.bound());
    const auto [lookUp, queries] = oneLookUp(server);
    ASSERT_GT(queries, 0);

    // The plug-in's open looks the event service's name up once, for the
    // registration, the address it registers and the peers it lets in.
    settings["local"] = "false";
    settings["dEVT"] = std::string("http://") + kUnansweredName + ":8004";
    const int before = server.queries();
    auto start = steady_clock::now();
    ASSERT_EQ(openPlugin(), 0);
    const auto opening = duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_EQ(server.queries() - before, queries) << "one look-up";
    EXPECT_LT(opening, lookUp * 3 / 2) << "one look-up takes " << lookUp.count() << " ms";
    std::printf("one look-up %lld ms (%d queries); open %lld ms (%d queries)\n", (long long)lookUp.count(), queries,
                (long long)opening.count(), server.queries() - before);

    // A look-up ends at its deadline, or at once when it is cut.
    start = steady_clock::now();
    EXPECT_TRUE(Resolve(kUnansweredName, start + milliseconds(300)).empty());
    EXPECT_LT(steady_clock::now() - start, milliseconds(800)) << "the deadline";
    const std::atomic<bool> cut{true};
    start = steady_clock::now();
    EXPECT_TRUE(Resolve(kUnansweredName, start + seconds(10), &cut).empty());
    EXPECT_LT(steady_clock::now() - start, milliseconds(500)) << "the cut";
}

} // namespace
