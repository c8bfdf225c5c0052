// The SOAP plug-in on a machine whose network is the test's own namespace:
// only loopback at first, then an address on a network that is not
// loopback, from which peers can connect.
#include "soapfixture.h"

#include "soapdriver/network.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvel::test;
using korvel::domelo::PeerAllowed;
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

// The whole test process moves into a network namespace of its own with
// only loopback up, before any test starts a thread.
class PrivateNetwork : public ::testing::Environment
{
public:
    void SetUp() override { entered = ::unshare(CLONE_NEWNET) == 0 && bringUp("lo"); }
    static inline bool entered = false;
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
    EXPECT_EQ(ServiceAddress("", "http://10.253.0.9:8004"), "127.0.0.1") << "no route: loopback";
    EXPECT_EQ(ServiceAddress("", ""), "127.0.0.1");
    ASSERT_TRUE(joinNetwork());
    EXPECT_EQ(ServiceAddress("", "http://10.253.0.9:8004"), kLanAddress) << "the route's own end";
    EXPECT_EQ(ServiceAddress("", "http://192.0.2.1:8004"), kLanAddress) << "no route there: the interface";
    EXPECT_EQ(ServiceAddress("10.253.0.1", "http://127.0.0.1:8004"), kLanAddress) << "the bound address";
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

} // namespace
