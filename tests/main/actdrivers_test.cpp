// changedriver and changeinternaldriver: new settings are merged into the
// driver's element of the user profile, the internal driver rereads them and
// the plug-ins hear of the change through the driverchanged broadcast.
#include "main/actionfixture.h"

#include "core/drivers/intdriverlist.h"

using namespace korvel;
using korvel::test::LaunchableConfig;

namespace {

// What the recording timer driver saw: its settings as they were when it
// was told they changed, and the broadcasts it received.
struct DriverLog
{
    QStringList settingsSeen;
    QStringList broadcasts;
    bool answer = true;
};
DriverLog g_log;

class RecordingTimer : public TDrvGeneric
{
public:
    explicit RecordingTimer(xml::Node settings)
        : TDrvGeneric(settings)
        , m_settings(settings)
    {
    }
    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &, QStringList &) override
    {
        if (driverName.isEmpty())
            g_log.broadcasts << xml::ReadString(data, "message") + QLatin1Char(':') + xml::ReadString(data, "data");
        return true;
    }
    bool SettingsChanged(const QString &) override
    {
        g_log.settingsSeen << QString::fromStdString(xml::ToXml(m_settings));
        return g_log.answer;
    }

private:
    xml::Node m_settings;
};

class DriverActions : public test::ActionTest
{
protected:
    void SetUp() override
    {
        g_log = DriverLog();
        RegisterIntDriverFactory(TIntDrvType::dtTimer,
                                 [](xml::Node s) { return std::make_unique<RecordingTimer>(s); });
        ActionTest::SetUp();
        ASSERT_TRUE(launch(LaunchableConfig(
            {},
            "<driversettings><driver name=\"speech\" extra=\"1\"><voice>anna</voice><rate>5</rate></driver>"
            "</driversettings>"
            "<internaldriversettings><driver name=\"timer\"><interval>10</interval><unit>s</unit></driver>"
            "<driver name=\"rss\"><active>False</active></driver></internaldriversettings>")));
    }
    void TearDown() override
    {
        ActionTest::TearDown();
        UnregisterIntDriverFactory(TIntDrvType::dtTimer);
    }

    xml::Node driverElement(const char *settings, const char *name)
    {
        return xml::ChildByAttribute(xml::Child(m_form->ConfigNodes->UserProfile, settings), "driver",
                                     "name", QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(DriverActions, InternalDriverRereadsMergedSettings)
{
    ASSERT_TRUE(runAction("changeinternaldriver", "<name>Timer</name><data><interval>20</interval></data>"));
    ASSERT_EQ(g_log.settingsSeen.size(), 1);
    EXPECT_EQ(g_log.settingsSeen[0],
              "<driver name=\"timer\"><interval>20</interval><unit>s</unit></driver>");

    ASSERT_TRUE(runAction("changeinternaldriver",
                          "<name>timer</name><clear>True</clear><data><mode>clock</mode></data>"));
    ASSERT_EQ(g_log.settingsSeen.size(), 2);
    EXPECT_EQ(g_log.settingsSeen[1], "<driver name=\"timer\"><mode>clock</mode></driver>")
        << "clear empties the element but keeps its name";

    // The driver's answer is the result.
    g_log.answer = false;
    EXPECT_FALSE(runAction("changeinternaldriver", "<name>timer</name><data><x>1</x></data>"));
}

TEST_F(DriverActions, InternalDriverFailures)
{
    struct Case
    {
        const char *name;
        QByteArray children;
    };
    const std::vector<Case> cases = {
        {"no data", "<name>timer</name>"},
        {"no name", "<data><x>1</x></data>"},
        {"no such driver element", "<name>sip</name><data><x>1</x></data>"},
        {"element of a driver that is not loaded", "<name>rss</name><data><x>1</x></data>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(runAction("changeinternaldriver", c.children));
    }
    EXPECT_TRUE(g_log.settingsSeen.isEmpty());
    // The settings still change for a driver that is not loaded: it reads
    // them when it is.
    EXPECT_EQ(xml::ReadString(driverElement("internaldriversettings", "rss"), "x"), "1");
}

TEST_F(DriverActions, PluginDriverSettingsChangeAndAreBroadcast)
{
    ASSERT_TRUE(runAction("changedriver", "<name>speech</name><data><rate>7</rate></data>"));
    const xml::Node speech = driverElement("driversettings", "speech");
    EXPECT_EQ(xml::ToXml(speech),
              "<driver name=\"speech\" extra=\"1\"><voice>anna</voice><rate>7</rate></driver>");
    EXPECT_EQ(g_log.broadcasts, QStringList{"driverchanged:speech"});

    ASSERT_TRUE(runAction("changedriver", "<name>speech</name><clear>yes</clear><data><voice>max</voice></data>"));
    EXPECT_EQ(xml::ToXml(speech), "<driver name=\"speech\" extra=\"1\"><voice>max</voice></driver>");

    EXPECT_FALSE(runAction("changedriver", "<name>speech</name>"));
    EXPECT_FALSE(runAction("changedriver", "<data><rate>1</rate></data>"));
    EXPECT_FALSE(runAction("changedriver", "<name>timer</name><data><rate>1</rate></data>"))
        << "internal drivers are not plug-ins";
    EXPECT_EQ(g_log.broadcasts.size(), 2);
}
