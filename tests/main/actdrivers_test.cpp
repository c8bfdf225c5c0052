// changedriver and changeinternaldriver: new settings are merged into the
// driver's element of the user profile, the internal driver rereads them and
// the plug-ins hear of the change through the driverchanged broadcast.
#include "main/actionfixture.h"

using namespace korvel;
using korvel::test::Xml;

namespace {

// The internal timer driver as the engine's fixture makes it, but keeping
// its settings as they were each time it was told they changed.
class SettingsRecorder : public TDrvGeneric
{
public:
    // The list and the answer are held by reference, so a test reads and sets its own members
    // while the engine owns the driver; both have to outlive it.
    SettingsRecorder(xml::Node settings, QStringList &seen, bool &answer)
        : TDrvGeneric(settings)
        , m_settings(settings)
        , m_seen(seen)
        , m_answer(answer)
    {
    }
    bool ExecuteCmd(const QString &, xml::Node, QStringList &, QStringList &) override { return true; }
    // Stores the element as text, not as a node, because a later merge edits the same element and
    // would change what an earlier call had seen.
    bool SettingsChanged(const QString &) override
    {
        m_seen << Xml(m_settings);
        return m_answer;
    }

private:
    // The element handed over at construction. A merge shows up here only because the action edits
    // this element in place and does not put a new one in the profile.
    xml::Node m_settings;
    QStringList &m_seen;
    bool &m_answer;
};

class DriverActions : public test::ActionTest
{
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // The factory is registered before launch so that it is in place when the engine makes its
        // timer driver.
        RegisterIntDriverFactory(TIntDrvType::dtTimer, [this](xml::Node s) {
            return std::make_unique<SettingsRecorder>(s, settingsSeen, answer);
        });
        // The additional attribute and the three children let a test tell apart what a merge
        // replaces, what it keeps and what clear removes.
        launch({}, {},
               "<driversettings><driver name=\"speech\" extra=\"1\"><voice>anna</voice><rate>5</rate>"
               "<active>False</active></driver></driversettings>");
        // A driver that is configured but not loaded.
        xml::Node rss = form->ConfigNodes->IntDriverSettings.append_child("driver");
        rss.append_attribute("name") = "rss";
        rss.append_child("active").text() = "False";
    }

    xml::Node driverElement(xml::Node settings, const char *name)
    {
        return xml::ChildByAttribute(settings, "driver", "name", QString::fromLatin1(name));
    }

    QStringList settingsSeen;
    bool answer = true;
};

// Picks the broadcasts out of the journal in the order they were sent and cuts off the ten
// characters of the prefix, so "broadcast <x/>" becomes "<x/>".
QStringList broadcasts(const QStringList &journal)
{
    QStringList out;
    for (const QString &line : journal)
        if (line.startsWith(QLatin1String("broadcast ")))
            out << line.mid(10);
    return out;
}

} // namespace

TEST_F(DriverActions, InternalDriverRereadsMergedSettings)
{
    // The name is matched without regard to case: Timer finds the element called timer, whose own
    // spelling stays as it was.
    ASSERT_TRUE(runAction("changeinternaldriver",
                          "<name>Timer</name><data><interval>20</interval><unit>s</unit></data>"));
    ASSERT_TRUE(runAction("changeinternaldriver", "<name>timer</name><data><interval>30</interval></data>"));
    // One snapshot for each change. The second call named only interval, so 20 becomes 30 while
    // unit keeps the s from the first call.
    EXPECT_EQ(settingsSeen, (QStringList{
                                "<driver name=\"timer\"><interval>20</interval><unit>s</unit></driver>",
                                "<driver name=\"timer\"><interval>30</interval><unit>s</unit></driver>"}));

    ASSERT_TRUE(runAction("changeinternaldriver",
                          "<name>timer</name><clear>True</clear><data><mode>clock</mode></data>"));
    // value(2) gives an empty string when there was no third call, so a missing call fails the
    // comparison instead of indexing past the end.
    EXPECT_EQ(settingsSeen.value(2), "<driver name=\"timer\"><mode>clock</mode></driver>")
        << "clear empties the element but keeps its name";

    // The driver's answer is the result.
    answer = false;
    EXPECT_FALSE(runAction("changeinternaldriver", "<name>timer</name><data><x>1</x></data>"));
}

TEST_F(DriverActions, InternalDriverFailures)
{
    struct Case
    {
        const char *name;
        QByteArray children;
    };
    // The cases fail at different points: with a missing argument, with no element to change, or,
    // for rss, after the merge because there is no driver to tell.
    const std::vector<Case> cases = {
        {"no data", "<name>timer</name>"},
        {"no name", "<data><x>1</x></data>"},
        {"no such driver element", "<name>sip</name><data><x>1</x></data>"},
        {"element of a driver that is not loaded", "<name>rss</name><data><x>1</x></data>"},
        {"a plug-in driver", "<name>speech</name><data><x>1</x></data>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(runAction("changeinternaldriver", c.children));
    }
    // The timer driver is loaded the whole time, so an empty list shows that a change meant for
    // another driver is not passed to it.
    EXPECT_TRUE(settingsSeen.isEmpty());
    // The settings still change for a driver that is not loaded: it reads
    // them when it is.
    EXPECT_EQ(xml::ReadString(driverElement(form->ConfigNodes->IntDriverSettings, "rss"), "x"), "1");
}

TEST_F(DriverActions, PluginDriverSettingsChangeAndAreBroadcast)
{
    useHost();
    // Taken once and read after both actions, which works because they change the children of this
    // element and leave the element itself in the profile.
    const xml::Node speech = driverElement(form->ConfigNodes->DriverSettings, "speech");
    ASSERT_TRUE(runAction("changedriver", "<name>speech</name><data><rate>7</rate></data>"));
    EXPECT_EQ(Xml(speech), "<driver name=\"speech\" extra=\"1\"><voice>anna</voice><rate>7</rate>"
                           "<active>False</active></driver>");

    // clear also accepts yes. It drops the old children, so rate and active are gone, but both
    // attributes stay.
    ASSERT_TRUE(runAction("changedriver", "<name>speech</name><clear>yes</clear><data><voice>max</voice></data>"));
    EXPECT_EQ(Xml(speech), "<driver name=\"speech\" extra=\"1\"><voice>max</voice></driver>");

    const QStringList sent = broadcasts(journal);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("<message>driverchanged</message>"))) << qPrintable(sent[0]);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("<data>speech</data>"))) << qPrintable(sent[0]);

    EXPECT_FALSE(runAction("changedriver", "<name>speech</name>"));
    EXPECT_FALSE(runAction("changedriver", "<data><rate>1</rate></data>"));
    EXPECT_FALSE(runAction("changedriver", "<name>timer</name><data><rate>1</rate></data>"))
        << "internal drivers are not plug-ins";
    // Filtered from the journal again: the count is still the 2 of the successful changes, so a
    // refused change is not announced.
    EXPECT_EQ(broadcasts(journal).size(), 2);
}

TEST_F(DriverActions, PluginDriverChangeWithoutAHostStillChangesTheSettings)
{
    // There is no useHost here, so the result must not depend on anyone being there to hear the
    // broadcast.
    ASSERT_TRUE(runAction("changedriver", "<name>speech</name><data><rate>9</rate></data>"));
    EXPECT_EQ(xml::ReadString(driverElement(form->ConfigNodes->DriverSettings, "speech"), "rate"), "9");
}
