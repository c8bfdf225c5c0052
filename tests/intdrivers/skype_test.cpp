// The Skype driver against a scriptable client: creation failures (the
// shipped client among them), the call-status machine, the call lists and
// role objects, contact events and keeping the program in front.
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/config/maskedtext.h"
#include "core/drivers/intdriverlist.h"
#include "intdrivers/driverfixture.h"
#include "intdrivers/registry.h"
#include "intdrivers/skype/drvskype.h"
#include "intdrivers/skype/skypeclient.h"

#include <gtest/gtest.h>

#include <map>

using namespace korvel;
using namespace korvel::test;

namespace {

// What the scripted client was asked to do, and what it answers.
struct ClientScript
{
    // startWorks matters only when this is false: the driver then tries to start the client, and
    // the creation fails if that fails too.
    bool running = true;
    bool startWorks = true;
    bool attachWorks = true;
    bool silentModeWorks = true;
    bool foreground = false;
    // Numbers for calls the driver places, counted up from 100; the tests give incoming calls
    // small numbers, so the two kinds don't meet.
    int nextCall = 100;
    bool placeWorks = true;
    std::map<int, std::pair<QString, QString>> partners;  // call: handle, display name
    std::map<QString, int> users;                          // name: online status
    // The driver's requests in the order they came, flags written as 1 or 0, as in "silent 1".
    // Pure queries such as IsRunning or CallPartnerHandle leave no line, so a test can compare the
    // whole list.
    QStringList log;
    // The handlers the driver has installed. A test plays the client by calling them, which works
    // only while a driver exists.
    SkypeClient::Events events;
};

class ScriptedClient : public SkypeClient
{
public:
    // The script belongs to the fixture and has to outlive the client; tests change it while the
    // driver runs and read it after the driver is gone.
    explicit ScriptedClient(ClientScript *s) : m(s) {}
    // Drops the handlers together with the client, so none is left that leads into a destroyed
    // driver.
    ~ScriptedClient() override { m->events = {}; }
    void SetEvents(Events e) override { m->events = std::move(e); }
    bool IsRunning() override { return m->running; }
    bool Start() override { return m->startWorks; }
    bool Attach(int protocol, bool wait) override
    {
        m->log << QStringLiteral("attach %1 %2").arg(protocol).arg(wait);
        return m->attachWorks;
    }
    void SetTimeout(int ms) override { m->log << QStringLiteral("timeout %1").arg(ms); }
    bool SetSilentMode(bool on) override
    {
        m->log << QStringLiteral("silent %1").arg(on);
        return m->silentModeWorks;
    }
    void SetMute(bool on) override { m->log << QStringLiteral("mute %1").arg(on); }
    void SetAutomaticGainControl(bool on) override { m->log << QStringLiteral("agc %1").arg(on); }
    void SetEchoCancellation(bool on) override { m->log << QStringLiteral("aec %1").arg(on); }
    // The request is logged even when it fails, but a failed one uses up no number and adds no
    // partner. No status event follows by itself: a test that wants the call to go on reports it
    // through status().
    std::optional<int> PlaceCall(const QString &target) override
    {
        m->log << QStringLiteral("place ") + target;
        if (!m->placeWorks)
            return std::nullopt;
        // Entered before the number is handed out, so the driver can ask for the partner as soon
        // as it has the call. The first call to erin would be 100, with "erin" and "erin Name".
        m->partners[m->nextCall] = {target, target + QStringLiteral(" Name")};
        return m->nextCall++;
    }
    bool AnswerCall(int id) override
    {
        m->log << QStringLiteral("answer %1").arg(id);
        return true;
    }
    bool FinishCall(int id) override
    {
        m->log << QStringLiteral("finish %1").arg(id);
        return true;
    }
    // Asking for an unknown call makes an empty entry in the map. status() would then find the
    // call present and leave its names empty.
    QString CallPartnerHandle(int id) override { return m->partners[id].first; }
    QString CallPartnerDisplayName(int id) override { return m->partners[id].second; }
    bool UserOnlineStatus(const QString &name, int &status) override
    {
        // An unknown name leaves status untouched and answers false, which getuserstatus passes on
        // as its own failure.
        const auto it = m->users.find(name);
        if (it == m->users.end())
            return false;
        status = it->second;
        return true;
    }
    QString OnlineStatusText(int status) override
    {
        static const char *texts[] = {"Unknown", "Offline", "Online", "Away"};
        // Numbers outside 0 to 3 give a null string instead of reading past the table.
        return status >= 0 && status < 4 ? QString::fromLatin1(texts[status]) : QString();
    }
    // An artificial text that carries the number, so a test can tell that the driver fell back on
    // the client's wording, as with "STATUS40 bob".
    QString CallStatusText(int status) override { return QStringLiteral("STATUS%1").arg(status); }
    bool OwnsForegroundWindow() override { return m->foreground; }

private:
    ClientScript *m;
};

// Each test sets up script and screen as needed, creates the driver with make(), feeds it client
// events through status() or script.events and commands through action(), then looks at the
// client's log, the object texts and the queued command references. Script and screen are declared
// before the driver because it uses both up to its end.
class SkypeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorded lines are shared by the whole test program, so those of earlier tests have
        // to go first.
        ClearRecordedStatusLines();
        // The factory is global and the new one captures this fixture, so the previous one is kept
        // and put back in TearDown.
        m_previous = SetSkypeClientFactory([this] { return std::make_unique<ScriptedClient>(&script); });
        // Keeps the last text for each id only. An id that is absent was not written since the
        // last clear, which ObjectChangeNotices relies on.
        screen.setIconText = [this](const QString &id, const QString &text) { icons[id] = text; };
        screen.setObjectText = [this](const QString &id, const QString &text) {
            objectTexts << id + u'=' + text;
            return true;
        };
        // With an object list present the driver takes its role objects from the settings, such as
        // mem and ring below.
        screen.hasObjectList = [] { return true; };
        screen.forceToFront = [this] { ++raised; };
    }
    void TearDown() override
    {
        // Explicit, because members are destroyed in reverse order and queue, declared after
        // driver, would otherwise go before the driver it is installed in.
        driver.reset();
        SetSkypeClientFactory(std::move(m_previous));
    }

    void make(const QString &extraSettings = QString())
    {
        // Held in a member so that the tree lives as long as the driver made from it. A test that
        // calls make() twice resets the driver first, since this assignment replaces the old tree.
        // The event names serve as command references, which the recorder hands back through
        // refs().
        settings = Node(QStringLiteral("<driver name=\"skype\">"
                                       "<ringing>onring</ringing><rejected>onreject</rejected>"
                                       "<connected>onconnect</connected><missed>onmiss</missed>"
                                       "<finished>onfinish</finished><userstatus>onstatus</userstatus>"
                                       "<userstatusfiltered>onfiltered</userstatusfiltered>"
                                       "<refusedlistobj>refused</refusedlistobj><missedlistobj>missed</missedlistobj>"
                                       "<callmemobj>mem</callmemobj><ringobj>ring</ringobj>%1</driver>")
                            .arg(extraSettings));
        driver = std::make_unique<TDrvSkype>(settings.node(), screen);
        queue.install(*driver);
    }
    // A call of the client with a partner, reporting a status.
    void status(int call, int callStatus, const char *handle = "bob")
    {
        // The partner is fixed by the first status of a call: after status(1, 4, "alice") a plain
        // status(1, 5) still concerns alice, not the default bob.
        if (!script.partners.count(call))
            script.partners[call] = {QLatin1String(handle), QLatin1String(handle) + QStringLiteral(" Display")};
        script.events.callStatus(call, callStatus);
    }
    // Gives the driver's own answer: true for a command carried out, false for one refused or
    // unknown.
    bool action(const QString &inner)
    {
        return Exec(*driver, QStringLiteral("<data>%1</data>").arg(inner), QStringLiteral("skype"));
    }
    // An empty list, "<ul></ul>", gives 0.
    static int listItems(const QString &text) { return int(text.count(QStringLiteral("<li>"))); }

    ClientScript script;
    TDriverScreen screen;
    std::map<QString, QString> icons;
    QStringList objectTexts;
    int raised = 0;
    xml::OwnedNode settings;
    std::unique_ptr<TDrvSkype> driver;
    QueueRecorder queue;

private:
    SkypeClientFactory m_previous;
};

} // namespace

TEST_F(SkypeTest, CreationFailures)
{
    struct Case
    {
        const char *what;
        std::function<void(ClientScript &)> script;
        bool settings;
        const char *message;
    };
    // Each case changes one part of a script that otherwise works. The client that is not running
    // needs startWorks off as well, or the driver would start it and go on.
    const Case cases[] = {
        {"no settings", [](ClientScript &) {}, false, "No settings found"},
        {"client not running, cannot start", [](ClientScript &s) { s.running = false; s.startWorks = false; }, true,
         "Could not start Skype"},
        {"not attachable", [](ClientScript &s) { s.attachWorks = false; }, true, "Could not attach to Skype"},
    };
    for (const Case &c : cases) {
        // A fresh script for each case, or the failure of the one before would carry over.
        script = ClientScript();
        c.script(script);
        const xml::OwnedNode s = Node(QStringLiteral("<driver name=\"skype\"/>"));
        try {
            // A null node stands for missing settings. The next line is reached only when the
            // constructor did not throw.
            TDrvSkype d(c.settings ? s.node() : xml::Node(), screen);
            ADD_FAILURE() << c.what << ": created";
        } catch (const EIntDrvException &e) {
            EXPECT_EQ(e.message(), QLatin1String(c.message)) << c.what;
        }
    }
    // A factory may give no client at all. The factory returned here is dropped on purpose:
    // m_previous still holds the first one for TearDown.
    SetSkypeClientFactory([] { return std::unique_ptr<SkypeClient>(); });
    const xml::OwnedNode s = Node(QStringLiteral("<driver name=\"skype\"/>"));
    // The inner handler checks the text and throws again, so that EXPECT_THROW still sees the
    // exception; it checks only the type itself.
    EXPECT_THROW(
        {
            try {
                TDrvSkype d(s.node(), screen);
            } catch (const EIntDrvException &e) {
                EXPECT_EQ(e.message(), QStringLiteral("Could not initialize the Skype-Control"));
                throw;
            }
        },
        EIntDrvException);
}

// This platform has no Skype client: a configuration with the driver ends
// its launch with the client's start failure.
TEST(SkypeShipped, LoadingTheDriverFailsWithCouldNotStartSkype)
{
    gResString().ResetList();
    RegisterBuiltInIntDrivers();
    // The timer driver comes first so that one driver has been made when Skype fails; the last
    // check shows that it does not stay loaded. The name is written Skype here and skype
    // elsewhere, and both have to find the driver.
    const xml::OwnedNode settings = Node(QStringLiteral(
        "<internaldriversettings><driver name=\"timer\"/><driver name=\"Skype\"/></internaldriversettings>"));
    TIntDriverList list({}, {});
    try {
        list.LoadDrivers(settings.node());
        ADD_FAILURE() << "loaded";
    } catch (const EIntDrvException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Could not start Skype"));
    }
    EXPECT_FALSE(list.IsDriverLoaded(QStringLiteral("timer"))) << "what was made is freed";
}

TEST_F(SkypeTest, CreationAttachesSilentlyAndReadsSettings)
{
    make(QStringLiteral("<timeout>750</timeout><agc>False</agc>"));
    // The whole log is compared, so the order counts: the timeout is set before attaching, and
    // silent mode is asked for after it.
    EXPECT_EQ(script.log, (QStringList{QStringLiteral("timeout 750"), QStringLiteral("attach 6 1"),
                                       QStringLiteral("silent 1")}))
        << "agc waits for the next settings change";
    // Silent mode was granted, so there is no client window to watch for.
    EXPECT_FALSE(driver->IsWatchingForeground());
    script.log.clear();
    EXPECT_TRUE(driver->SettingsChanged(QStringLiteral("skype")));
    // A settings change sends the timeout again and now the gain control, but neither attaches nor
    // asks for silent mode a second time.
    EXPECT_EQ(script.log, (QStringList{QStringLiteral("timeout 750"), QStringLiteral("agc 0")}));
}

TEST_F(SkypeTest, ClientWindowInFrontBringsTheProgramBack)
{
    // Without silent mode the client may show its window, so the driver watches which window is in
    // front.
    make(QStringLiteral("<silentmode>False</silentmode>"));
    EXPECT_TRUE(driver->IsWatchingForeground());
    // Long enough to catch a raise that comes although the client is not in front.
    Pump(150);
    EXPECT_EQ(raised, 0);
    script.foreground = true;
    EXPECT_TRUE(WaitUntil([&] { return raised > 0; }, 1000));

    // Also when silent mode is refused.
    driver.reset();
    raised = 0;
    // The settings ask for silent mode again, but the client's refusal has to lead to the same
    // watch.
    script.silentModeWorks = false;
    make();
    EXPECT_TRUE(driver->IsWatchingForeground());
}

TEST_F(SkypeTest, RingingCallBecomesActiveAndASecondOneIsRefused)
{
    make();
    // Status 4 is a ringing call: it becomes the active one, its display name goes to the ring
    // object and onring is queued.
    status(1, 4, "alice");
    EXPECT_EQ(driver->ActiveCall(), 1);
    EXPECT_EQ(icons[QStringLiteral("ring")], QStringLiteral("alice Display"));
    status(1, 4, "alice");  // the same call again: nothing
    // A second ringing call is finished by the driver itself, put on the refused list and reported
    // with onreject.
    status(2, 4, "carol");
    EXPECT_EQ(driver->ActiveCall(), 1) << "the active call is untouched";
    EXPECT_TRUE(script.log.contains(QStringLiteral("finish 2")));
    EXPECT_EQ(listItems(icons[QStringLiteral("refused")]), 1);
    // Only the end is compared; the text in front of the name is left open.
    EXPECT_TRUE(icons[QStringLiteral("refused")].endsWith(QStringLiteral(": carol Display</li></ul>")));
    // A single onring shows that the repeated status of call 1 was ignored.
    EXPECT_EQ(queue.refs(), (QStringList{QStringLiteral("onring"), QStringLiteral("onreject")}));
    EXPECT_TRUE(RecordedStatusLines().contains(QStringLiteral("ringing carol")));
    EXPECT_TRUE(RecordedStatusLines().contains(QStringLiteral("Skype Event: rejected")));

    // Status 5 reports the connection and 7 the end; the end clears the active call and empties
    // the ring object.
    status(1, 5);
    status(1, 7);
    EXPECT_FALSE(driver->ActiveCall());
    EXPECT_EQ(icons[QStringLiteral("ring")], QString());
    EXPECT_EQ(queue.refs(), (QStringList{QStringLiteral("onring"), QStringLiteral("onreject"),
                                         QStringLiteral("onconnect"), QStringLiteral("onfinish")}));
}

TEST_F(SkypeTest, AutomaticAnsweringRaisesNoRinging)
{
    make(QStringLiteral("<autoanswer>True</autoanswer>"));
    status(5, 4);
    // The driver answers on its own and makes the call active at once. The scripted client sends
    // no status after answering, so onconnect is not queued either.
    EXPECT_TRUE(script.log.contains(QStringLiteral("answer 5")));
    EXPECT_EQ(driver->ActiveCall(), 5);
    EXPECT_TRUE(queue.refs().isEmpty());
}

TEST_F(SkypeTest, MissedCalls)
{
    make(QStringLiteral("<missedlength>2</missedlength>"));
    status(9, 8, "stranger");  // not the active call: listed, no event
    EXPECT_EQ(listItems(icons[QStringLiteral("missed")]), 1);
    EXPECT_TRUE(queue.refs().isEmpty());

    status(10, 4, "dave");
    // The active call gets both: the entry in the missed list and the event onmiss.
    status(10, 8);
    EXPECT_FALSE(driver->ActiveCall());
    EXPECT_EQ(queue.refs(), (QStringList{QStringLiteral("onring"), QStringLiteral("onmiss")}));
    // The third missed call with a length of 2: calls 9, 10 and 11 leave two entries.
    status(11, 8);
    EXPECT_EQ(listItems(icons[QStringLiteral("missed")]), 2) << "the list keeps its length";

    EXPECT_TRUE(action(QStringLiteral("<action>clearmissedlist</action>")));
    // Clearing empties only the driver's list; the objects show it after refreshobjects.
    EXPECT_EQ(listItems(icons[QStringLiteral("missed")]), 2) << "objects keep their text";
    EXPECT_TRUE(action(QStringLiteral("<action>refreshobjects</action>")));
    EXPECT_EQ(icons[QStringLiteral("missed")], QStringLiteral("<ul></ul>"));
}

TEST_F(SkypeTest, StatusesOtherThanTheActiveCallsEndNothing)
{
    make();
    // From here call 1 is active. Statuses 7 and 10 end a call when they come from the active one,
    // so from call 2 they must change nothing.
    status(1, 4);
    for (int s : {3, 7, 9, 10, 11})
        status(2, s);
    EXPECT_EQ(driver->ActiveCall(), 1);
    // These come from the active call itself and must leave it active; some only write a status
    // line. 40 has no wording of its own in the driver and gets the client's text.
    for (int s : {0, 1, 2, 6, 12, 22, 40})
        status(1, s);
    EXPECT_EQ(driver->ActiveCall(), 1);
    EXPECT_TRUE(RecordedStatusLines().contains(QStringLiteral("Transferred bob")));
    EXPECT_TRUE(RecordedStatusLines().contains(QStringLiteral("STATUS40 bob")));
    status(1, 10);
    EXPECT_FALSE(driver->ActiveCall());
}

TEST_F(SkypeTest, CallsAndTheCallMemory)
{
    make(QStringLiteral("<searchstart>00</searchstart><replacestart>+</replacestart>"));
    struct Step
    {
        const char *data;
        bool answer;
        const char *memory;
    };
    // The steps build on each other, so their order matters: 0049 plus 123 is 0049123, less 2
    // characters 00491, less 0 unchanged, and less 99 empty without an error. An add without a
    // name is refused and leaves the memory as it was.
    const Step steps[] = {
        {"<action>callmemadd</action><skypename>0049</skypename>", true, "0049"},
        {"<action>callmemadd</action>", false, "0049"},
        {"<action>callmemadd</action><skypename>123</skypename>", true, "0049123"},
        {"<action>callmemrem</action><count>2</count>", true, "00491"},
        {"<action>callmemrem</action><count>0</count>", true, "00491"},
        {"<action>callmemrem</action><count>99</count>", true, ""},
        {"<action>callmemadd</action><skypename>0041</skypename>", true, "0041"},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(action(QString::fromUtf8(s.data)), s.answer) << s.data;
        EXPECT_EQ(driver->CallMem(), QString::fromUtf8(s.memory)) << s.data;
        EXPECT_EQ(icons[QStringLiteral("mem")], QString::fromUtf8(s.memory)) << s.data;
    }
    EXPECT_TRUE(action(QStringLiteral("<action>copycallmemto</action><id>display</id>")));
    EXPECT_EQ(objectTexts, QStringList{QStringLiteral("display=0041")});

    EXPECT_TRUE(action(QStringLiteral("<action>callmem</action>")));
    // The replacement of 00 by + happens only on the way to the client: the memory keeps 0041
    // while +41 is called.
    EXPECT_TRUE(script.log.contains(QStringLiteral("place +41")));
    EXPECT_FALSE(action(QStringLiteral("<action>call</action><skypename>erin</skypename>"))) << "a call is active";
    EXPECT_TRUE(action(QStringLiteral("<action>endcall</action>")));
    // endcall only asks the client to finish. The call stays active until a status such as the 7
    // below arrives, so a new call before that would still be refused.
    EXPECT_TRUE(driver->ActiveCall()) << "cleared by the status event that follows";
    status(*driver->ActiveCall(), 7);
    // With no call left there is nothing to take or to end.
    EXPECT_FALSE(action(QStringLiteral("<action>takecall</action>")));
    EXPECT_FALSE(action(QStringLiteral("<action>endcall</action>")));

    script.placeWorks = false;
    // No call is active now, so these two are refused for other reasons: the client places
    // nothing, and the name is empty.
    EXPECT_FALSE(action(QStringLiteral("<action>call</action><skypename>erin</skypename>")));
    EXPECT_FALSE(action(QStringLiteral("<action>call</action><skypename></skypename>")));
    EXPECT_TRUE(action(QStringLiteral("<action>callmemclear</action>")));
    EXPECT_FALSE(action(QStringLiteral("<action>callmem</action>")));
    // The name of an action is matched without regard to case.
    EXPECT_TRUE(action(QStringLiteral("<action>MUTE</action><state>True</state>")));
    EXPECT_TRUE(script.log.contains(QStringLiteral("mute 1")));
    EXPECT_FALSE(action(QStringLiteral("<action>hold</action>")));
}

TEST_F(SkypeTest, ContactStatus)
{
    // The children of status turn the client's status into the text for the commands, and a status
    // without a child raises no event. userfilter picks the contacts that also raise the filtered
    // event.
    make(QStringLiteral("<status><ONLINE>here</ONLINE></status><userfilter><frank>True</frank><gina>False</gina></userfilter>"));
    script.events.onlineStatus(QStringLiteral("frank"), 3);  // AWAY: no child in `status`
    EXPECT_TRUE(queue.items().empty());

    script.events.onlineStatus(QStringLiteral("gina"), 2);
    script.events.onlineStatus(QStringLiteral("frank"), 2);
    const auto items = queue.items();
    // One event for gina, whose filter is False, and two for frank: onstatus first, then
    // onfiltered.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].refs, QStringList{QStringLiteral("onstatus")});
    EXPECT_EQ(items[0].values, (QStringList{QStringLiteral("gina"), QStringLiteral("here")}));
    EXPECT_EQ(items[2].refs, QStringList{QStringLiteral("onfiltered")});
    EXPECT_EQ(items[2].names, (QStringList{QStringLiteral("%user%"), QStringLiteral("%status%")}));
    EXPECT_EQ(items[2].values, (QStringList{QStringLiteral("frank"), QStringLiteral("here")}));

    // A handle comes from the client: it reaches the commands as it came.
    queue.clear();
    script.events.onlineStatus(QStringLiteral("50%pin%"), 2);
    ASSERT_EQ(queue.items().size(), 1u);
    // Percent signs are masked on the way into the queue, so a handle such as 50%pin% is not taken
    // for a %name% placeholder; unmasking gives the handle back unchanged.
    EXPECT_FALSE(queue.items()[0].values.value(0).contains(u'%'));
    EXPECT_EQ(UnmaskPercentSigns(queue.items()[0].values.value(0)), QStringLiteral("50%pin%"));

    // getuserstatus gives the client's own text, whatever `status` says.
    queue.clear();
    script.users[QStringLiteral("frank")] = 3;
    EXPECT_TRUE(action(QStringLiteral("<action>getuserstatus</action><skypename>frank</skypename>")));
    // Only onstatus is queued, although frank is in the filter: an answer to the action does not
    // raise the filtered event.
    ASSERT_EQ(queue.items().size(), 1u);
    // The client's text is Away; the driver puts it in capitals.
    EXPECT_EQ(queue.items()[0].values, (QStringList{QStringLiteral("frank"), QStringLiteral("AWAY")}));
    EXPECT_FALSE(action(QStringLiteral("<action>getuserstatus</action><skypename>nobody</skypename>")));
}

TEST_F(SkypeTest, ErrorsAndSilentMode)
{
    make();
    script.events.error(QStringLiteral("CALL x"), 71, QStringLiteral("Invalid user handle"));
    EXPECT_TRUE(RecordedStatusLines().contains(QStringLiteral("Skype error 71 Invalid user handle")));
    script.log.clear();
    // When the client leaves silent mode by itself, the driver asks for it again, once.
    script.events.silentModeChanged(false);
    EXPECT_EQ(script.log, QStringList{QStringLiteral("silent 1")});
}

TEST_F(SkypeTest, ObjectChangeNotices)
{
    screen.hasObjectList = [] { return false; };  // no roles from the settings
    make();
    status(3, 4, "hank");
    // The id fills the second place of the text and the type the third, so arg() takes them in
    // another order than the parameters.
    auto notice = [&](const char *change, const char *type, const char *id) {
        return action(QStringLiteral("<type>objectchange</type><changetype>%1</changetype><id>%2</id>"
                                     "<custom><driver>skype</driver><objecttype>%3</objecttype></custom>")
                          .arg(QLatin1String(change), QLatin1String(id), QLatin1String(type)));
    };
    icons.clear();
    EXPECT_TRUE(notice("create", "ringobj", "r2"));
    // A new object is filled at once from the current state, here with the partner of the active
    // call and below with a list that is still empty.
    EXPECT_EQ(icons[QStringLiteral("r2")], QStringLiteral("hank Display"));
    EXPECT_TRUE(notice("create", "missedlistobj", "m2"));
    EXPECT_EQ(icons[QStringLiteral("m2")], QStringLiteral("<ul></ul>"));
    EXPECT_TRUE(notice("resize", "missedlistobj", "m2"));
    // Ids are compared without regard to case: R2 removes the role of r2.
    EXPECT_TRUE(notice("destroy", "ringobj", "R2"));
    // Cleared so that a write caused by the end of the call would show up as a new key.
    icons.clear();
    status(3, 7);
    EXPECT_EQ(icons.count(QStringLiteral("r2")), 0u) << "a destroyed object is written no more";
    EXPECT_FALSE(notice("create", "ringobj", ""));
    // A notice without the custom part names no role and is refused.
    EXPECT_FALSE(action(QStringLiteral("<type>objectchange</type><changetype>create</changetype><id>x</id>")));

    QStringList from, to;
    // An empty driver name addresses all drivers, so missing data is no failure; with the driver's
    // own name it is.
    EXPECT_TRUE(driver->ExecuteCmd(QString(), xml::Node(), from, to)) << "a broadcast";
    EXPECT_FALSE(driver->ExecuteCmd(QStringLiteral("skype"), xml::Node(), from, to));
}

TEST_F(SkypeTest, DriverGoingEndsTheActiveCall)
{
    make();
    status(4, 4);
    // The destructor finishes the call that is still active. The log can be read afterwards
    // because it belongs to the fixture, and the reset in TearDown then finds nothing left to do.
    driver.reset();
    EXPECT_TRUE(script.log.contains(QStringLiteral("finish 4")));
}
