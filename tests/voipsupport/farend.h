/*
 * Gives each telephone test a registrar of its own and real engines that register there. A Party
 * appends every event its engine delivers to a vector, and its wait methods run the Qt event loop
 * until that vector holds enough events of the wanted kind. A test calls registerAt first, then
 * works on the kit directly, or through guarded where no event may arrive before the call returns.
 */
#pragma once
// A far end for the telephone tests: one engine of the VoIP kit with its
// events recorded, registered at the test's Kamailio.
#include "platform/voip/linphonekit.h"
#include "tests/voipsupport/kamailio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvel::test {

using voip::TVoipEvent;
using voip::TVoipSettings;
using voip::TLinphoneKit;
using Kind = voip::TVoipEvent::Kind;

// A test with a Kamailio of its own; skipped where the package is missing.
class KamailioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
    }
    Kamailio server;
};

class Party
{
public:
    explicit Party(const QString &user) : m_user(user)
    {
        // The handler keeps this object's address, so a Party must stay where it was built.
        kit.setEventHandler([this](const TVoipEvent &e) {
            EXPECT_FALSE(m_inCall) << "event delivered inside a kit call";
            events.push_back(e);
        });
    }

    TVoipSettings settings(const Kamailio &server, const QString &password = QLatin1String(Kamailio::kPassword)) const
    {
        TVoipSettings s;
        s.userName = m_user;
        s.authName = m_user;
        s.password = password;
        s.agent = QStringLiteral("test");
        s.localSipPort = Kamailio::freeUdpPort("127.0.0.1");
        s.proxyServer = server.host();
        s.proxyServerPort = server.port();
        return s;
    }

    // Blocks until the registrar accepts; false means a kit call failed or no success arrived in
    // time.
    bool registerAt(const Kamailio &server)
    {
        if (kit.initialize(settings(server)) != 0 || kit.registerServer(90) != 0)
            return false;
        kit.setVideoDeviceId(5000);
        return waitFor(Kind::RegisterSuccess);
    }

    // The pointer leads into the vector and is good only until the next event is recorded.
    const TVoipEvent *find(Kind kind) const
    {
        for (const TVoipEvent &e : events)
            if (e.kind == kind)
                return &e;
        return nullptr;
    }
    const TVoipEvent *last(Kind kind) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }
    int count(Kind kind) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const TVoipEvent &e) { return e.kind == kind; }));
    }
    // Counts from the start of the recording, so an event that came earlier satisfies it at once.
    // To wait for a second one, ask waitForCount for 2.
    bool waitFor(Kind kind, int ms = 15000) { return waitForCount(kind, 1, ms); }
    bool waitForCount(Kind kind, int n, int ms = 15000)
    {
        return PumpUntil([&] { return count(kind) >= n; }, ms);
    }
    // Runs a kit call and checks that no event arrives inside it.
    template <class F>
    auto guarded(F f)
    {
        // The handler checks this flag and fails the test if the kit delivers an event before f
        // returns.
        m_inCall = true;
        auto r = f();
        m_inCall = false;
        return r;
    }
    QString address(const Kamailio &server) const { return QStringLiteral("sip:%1@%2").arg(m_user, server.host()); }

    TLinphoneKit kit;
    std::vector<TVoipEvent> events;

private:
    QString m_user;
    bool m_inCall = false;
};

} // namespace korvel::test
