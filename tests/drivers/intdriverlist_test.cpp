/*
 * Checks how TIntDriverList creates internal drivers from settings, routes commands to them and
 * frees them, with small test drivers in place of real ones. The fixture registers a factory for
 * four kinds; each makes a driver that writes its creation, commands and destruction into the
 * shared g_calls, and the tests compare that log with the expected order. The log and the
 * registered factories outlive a single test, so SetUp empties the one and TearDown removes the
 * other. A test may register a further factory of its own before it loads.
 */
#include "core/common/resstring.h"
#include "core/drivers/intdriverlist.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace korvel;

namespace {

// Every call a driver receives, in order, across all recording drivers.
QStringList g_calls;

// Writes entries such as "clock:create", "clock:exec::hi" and "clock:free". The part after exec is
// the driver name passed in, which is empty for a broadcast and so leaves two colons side by side.
class RecordingDriver : public TDrvGeneric
{
public:
    RecordingDriver(xml::Node settings, QString tag)
        : TDrvGeneric(settings), m_tag(std::move(tag))
    {
        g_calls << m_tag + QStringLiteral(":create");
    }
    ~RecordingDriver() override { g_calls << m_tag + QStringLiteral(":free"); }
    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &, QStringList &) override
    {
        g_calls << m_tag + QStringLiteral(":exec:") + driverName + QLatin1Char(':')
                + xml::Text(xml::Child(data, "text"));
        return true;
    }
    bool SettingsChanged(const QString &) override { return true; }

private:
    QString m_tag;
};

// The exception leaves the constructor, so no driver object comes into being and the list has
// nothing of this kind to free. The overrides just make the class concrete.
class ThrowingDriver : public TDrvGeneric
{
public:
    explicit ThrowingDriver(xml::Node s) : TDrvGeneric(s) { throw EIntDrvException(QStringLiteral("boom")); }
    bool ExecuteCmd(const QString &, xml::Node, QStringList &, QStringList &) override { return true; }
    bool SettingsChanged(const QString &) override { return true; }
};

class IntDriverListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gResString().ResetList();
        g_calls.clear();
        for (auto [kind, tag] : {std::pair{TIntDrvType::dtTimer, "timer"},
                                 std::pair{TIntDrvType::dtAnalogClock, "clock"},
                                 std::pair{TIntDrvType::dtSkype, "skype"},
                                 std::pair{TIntDrvType::dtRunProg, "runprog"}}) {
            const QString t = QString::fromLatin1(tag);
            // The tag is captured by value because the factory is called long after this turn of
            // the loop has ended.
            RegisterIntDriverFactory(kind, [t](xml::Node s) {
                return std::make_unique<RecordingDriver>(s, t);
            });
        }
    }
    void TearDown() override
    {
        // Runs over the whole range of kinds, not just the four from SetUp, to catch factories
        // that single tests add. A kind numbered above dtRunProg would keep its factory into the
        // next test.
        for (int k = 1; k <= int(TIntDrvType::dtRunProg); ++k)
            UnregisterIntDriverFactory(TIntDrvType(k));
    }

    // The node belongs to m_doc, so it must not be used after the next call has parsed another
    // text into the same document.
    xml::Node settings(const char *text)
    {
        EXPECT_TRUE(xml::Parse(m_doc, text));
        return xml::Root(m_doc);
    }

    xml::Document m_doc;
};

} // namespace

TEST_F(IntDriverListTest, KindNamesIgnoreCase)
{
    EXPECT_EQ(IntDriverKind(QStringLiteral("ClockTimer")), TIntDrvType::dt24Timer);
    EXPECT_EQ(IntDriverKind(QStringLiteral("ASR")), TIntDrvType::dtLoqASR);
    EXPECT_EQ(IntDriverKind(QStringLiteral("telnet")), TIntDrvType::dtNone);
}

TEST_F(IntDriverListTest, LoadsActiveDriversAndRoutesCommands)
{
    TIntDriverList list(nullptr, nullptr);
    // runprog stands before analogclock here, the reverse of their kind order, so the broadcast
    // and unload checks below can tell kind order from load order. The timer is switched off and
    // must not be created, although its factory is registered.
    xml::Node s = settings("<internaldriversettings>"
                           "<driver name='runprog'/>"
                           "<driver name='Timer'><active>False</active></driver>"
                           "<driver name='analogclock'/></internaldriversettings>");
    ASSERT_TRUE(list.LoadDrivers(s));
    EXPECT_FALSE(list.LoadDrivers(s)) << "a loaded list does not load again";
    EXPECT_TRUE(list.IsDriverLoaded(QStringLiteral("RUNPROG")));
    EXPECT_FALSE(list.IsDriverLoaded(QStringLiteral("timer")));

    xml::Document dataDoc;
    xml::Parse(dataDoc, "<data><text>hi</text></data>");
    QStringList from, to;
    EXPECT_FALSE(list.ExecuteCmd(QStringLiteral("timer"), xml::Root(dataDoc), from, to));
    EXPECT_TRUE(list.ExecuteCmd(QStringLiteral("runprog"), xml::Root(dataDoc), from, to));

    // Broadcasts go in kind order (clock before runprog), with no driver name.
    g_calls.clear();
    list.BroadcastMessage(xml::Root(dataDoc), {}, {});
    EXPECT_EQ(g_calls, (QStringList{QStringLiteral("clock:exec::hi"), QStringLiteral("runprog:exec::hi")}));

    g_calls.clear();
    EXPECT_TRUE(list.UnLoadDrivers());
    // The second call finds nothing loaded and says so; the log compared next shows that each
    // driver was freed just once.
    EXPECT_FALSE(list.UnLoadDrivers());
    EXPECT_EQ(g_calls, (QStringList{QStringLiteral("clock:free"), QStringLiteral("runprog:free")}));
}

TEST_F(IntDriverListTest, LoadErrorsFreeWhatWasCreated)
{
    struct Case
    {
        const char *settings;
        const char *message;
    };
    // Each case loads skype first, so that something exists to be freed when the later entry
    // fails. The message repeats the name as the settings spell it: "TIMER", though "timer" was
    // loaded before it.
    const Case cases[] = {
        {"<s><driver name='skype'/><driver name='timer'/><driver name='TIMER'/></s>",
         "The internal driver \"TIMER\" is already loaded."},
        {"<s><driver name='skype'/><driver name='telnet'/></s>",
         "The internal driver \"telnet\" is not supported by this version."},
        // A known kind that this build has no driver for.
        {"<s><driver name='skype'/><driver name='sip'/></s>",
         "The internal driver \"sip\" is not supported by this version."},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        TIntDriverList list(nullptr, nullptr);
        try {
            list.LoadDrivers(settings(c.settings));
            ADD_FAILURE() << c.settings;
        } catch (const EIntDrvException &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(list.isLoaded());
        EXPECT_FALSE(list.IsDriverLoaded(QStringLiteral("skype")));
        // The list is still in scope here, so the entry comes from the failed load cleaning up and
        // not from the list's destructor.
        EXPECT_TRUE(g_calls.contains(QStringLiteral("skype:free"))) << c.settings;
    }
}

TEST_F(IntDriverListTest, ConstructorFailurePassesOn)
{
    RegisterIntDriverFactory(TIntDrvType::dtVideo,
                             [](xml::Node s) { return std::make_unique<ThrowingDriver>(s); });
    TIntDriverList list(nullptr, nullptr);
    EXPECT_THROW(list.LoadDrivers(settings("<s><driver name='skype'/><driver name='video'/></s>")),
                 EIntDrvException);
    EXPECT_TRUE(g_calls.contains(QStringLiteral("skype:free")));
}

TEST_F(IntDriverListTest, DriversGetTheCallbacks)
{
    int refs = 0;
    TIntDriverList list([&](const QStringList &, const QStringList &, const QStringList &) {
        ++refs;
        return true;
    }, nullptr);
    list.LoadDrivers(settings("<s><driver name='timer'/></s>"));
    TDrvGeneric *d = list.driver(TIntDrvType::dtTimer);
    ASSERT_TRUE(d && d->SendRefCall);
    // Calling through the driver's own member must reach the function given to the list; the
    // counter proves the call and the returned true proves that the answer comes back.
    EXPECT_TRUE(d->SendRefCall({QStringLiteral("a")}, {}, {}));
    EXPECT_EQ(refs, 1);
}
