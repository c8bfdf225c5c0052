// Automatic scanning in a small host: the interval in ticks, the first
// entry, loops, fires and what follows them, pauses from here and from
// elsewhere, sleep, input gates and changed settings.
#include "input/inputsteps.h"
#include "input/minihost.h"
#include "input/pseudoport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace korvel;
using namespace korvel::test;

namespace {

// The tests compare whole lists of sent commands with this text, so a second request or any other
// command beside it fails them too.
const std::string kPause = "0:<action>setpause</action><data>True</data>";

// The id goes in as it is. A test whose id has markup characters must pass it already escaped, as
// the plug-in would send it.
std::string moveabs(const std::string &id)
{
    return "0:<action>moveabs</action><data>" + id + "</data>";
}

// Time here is only the number of DM_TIMER calls a test makes, so nothing waits for a real clock.
// The fixture plays the host's part by hand: the plug-in hears of a new menu, a focus or a pause
// only when a test broadcasts it.
class CycleraTest : public testing::Test
{
protected:
    // ASSERT_EQ needs a function that returns void, so the plug-in's index is left in a member for
    // the other helpers, which must be called after this one.
    void open(Settings settings, uint32_t enabled = 0xFF)
    {
        index = host.add(PluginPath("Cyclera"), std::move(settings));
        ASSERT_EQ(host.host(index).open(enabled), DRV_ID_CYCLERA);
    }
    // One interval unit lasts two of these ticks, so interval 10 is 20 calls.
    void ticks(int n)
    {
        for (int k = 0; k < n; ++k)
            host.host(index).proc(DM_TIMER, intptr_t(k));
    }
    // With start set, the entry becomes the one that later jumps go back to. Without it the key is
    // left out of the broadcast, not sent as False.
    void focus(const std::string &id, bool start = false)
    {
        Settings data{{"id", id}};
        if (start)
            data["start"] = "True";
        host.broadcast(index, "entryfocused", data);
    }
    // The word travels as the broadcast's text, not among its settings. A fire counts once enter
    // and then exit have come.
    void fire(const std::string &what) { host.broadcast(index, "fire", {}, what); }
    void pausemode(bool on) { host.broadcast(index, "pausemode", {}, on ? "True" : "False"); }
    // Counts the steps. Each step is a press and a release of next, so the release is left out
    // here, while tests that look at the size of events() expect two for each step.
    size_t presses() const
    {
        const auto events = host.events();
        return size_t(std::count_if(events.begin(), events.end(), [](const TSeenEvent &e) {
            return e.event.nInput == DRV_INPUT_NEXT && (e.event.nFlags & DRV_EVENT_PRESSED);
        }));
    }
    std::vector<std::string> sent() const { return host.sentCommands(); }

    MiniHost host;
    size_t index = 0;
};

} // namespace

TEST_F(CycleraTest, InformationRecord)
{
    index = host.add(PluginPath("Cyclera"));
    int32_t answer = 0;
    const std::vector<char> bytes = host.host(index).readInfo(&answer);
    ASSERT_EQ(answer, 648);
    auto *info = reinterpret_cast<TDrvInfo *>(const_cast<char *>(bytes.data()));
    EXPECT_EQ(info->nDriverID, DRV_ID_CYCLERA);
    EXPECT_EQ(info->nManagerFlags, MF_TIMER);
    EXPECT_EQ(info->nCapabilities, 0);
    ASSERT_EQ(info->nTypes, 2);
    EXPECT_EQ(DrvInfoTypes(info)[0].nDriverType, DRV_TYPE_INPUT);
    EXPECT_EQ(DrvInfoTypes(info)[1].nDriverType, DRV_TYPE_DEVICE);
    EXPECT_EQ(DrvInfoTypes(info)[1].nParam, DRV_DEVICE_CYCLERA);
    // The version's place is worked out from the number of types, so the 2 must agree with nTypes
    // checked above.
    EXPECT_EQ(*DrvInfoManagerVersionPtr(info, 2), MANAGER_VERSION);
    EXPECT_STREQ(info->szFriendlyName, "Cyclera Input");
}

TEST_F(CycleraTest, SettingsThatFailTheOpen)
{
    // Each case has one setting, so the trace below can name it by its first entry. The three
    // texts have different choices: pause is refused for postsleep and new for postevent, though
    // postexec takes both.
    const Settings cases[] = {
        {{"interval", "0"}},      {{"interval", "-3"}},        {{"waitfirst", "0"}},
        {{"loops", "-1"}},        {{"waitexec", "-1"}},        {{"sleep", "-1"}},
        {{"postexec", "bogus"}},  {{"postsleep", "pause"}},    {{"postevent", "new"}},
    };
    for (const Settings &settings : cases) {
        SCOPED_TRACE(settings.begin()->first + "=" + settings.begin()->second);
        MiniHost own;
        const size_t i = own.add(PluginPath("Cyclera"), settings);
        const int32_t answer = own.host(i).open();
        EXPECT_EQ(answer, DrvMakeError(DE_BAD_PARAMETER, DRV_ID_CYCLERA));
        EXPECT_EQ(own.errorText(i, answer), ErrorTextOf(DRV_ID_CYCLERA, 6, "Cyclera.zrd", "Invalid parameter"));
    }
    // Texts compare ignoring case.
    MiniHost own;
    const size_t i = own.add(PluginPath("Cyclera"), {{"postexec", "PAUSE"}, {"postsleep", "Continue"}});
    EXPECT_EQ(own.host(i).open(), DRV_ID_CYCLERA);
}

TEST_F(CycleraTest, OpenRefusals)
{
    open({});
    EXPECT_EQ(host.host(index).open(), DrvMakeError(DE_ALREADY_OPEN, DRV_ID_CYCLERA));
    // A second scanning library claims the same device.
    TempFolder other;
    const std::string copy = other.file("Cyclera.zrd");
    std::filesystem::copy_file(PluginPath("Cyclera"), copy);
    // The copy has not been opened itself, so its refusal is about the claimed device and not
    // about being already open.
    const size_t second = host.add(copy);
    EXPECT_EQ(host.host(second).open(), DrvMakeError(DE_DEVICE_CLAIMED, DRV_ID_CYCLERA));
    // The device is still claimed here, yet the answer is the bad parameter: the arguments are
    // checked before the claim.
    EXPECT_EQ(OpenWith(host.host(second), nullptr, 0), DrvMakeError(DE_BAD_PARAMETER, DRV_ID_CYCLERA));
}

TEST_F(CycleraTest, IntervalInTicks)
{
    struct Case
    {
        const char *interval;
        int ticks;
    };
    for (const Case &c : {Case{"10", 20}, Case{"5", 10}, Case{"1", 2}}) {
        SCOPED_TRACE(c.interval);
        MiniHost own;
        // Without pauseonenter False the first focus would ask for a pause and no step would come.
        const size_t i = own.add(PluginPath("Cyclera"), {{"interval", c.interval}, {"pauseonenter", "False"}});
        ASSERT_EQ(own.host(i).open(), DRV_ID_CYCLERA);
        own.broadcast(i, "newmenu");
        own.broadcast(i, "entryfocused", {{"id", "a"}});
        // One tick short of the interval: for interval 5 that is 9 ticks without an event, and the
        // tenth brings press and release together.
        for (int k = 0; k < c.ticks - 1; ++k)
            own.host(i).proc(DM_TIMER, intptr_t(0));
        EXPECT_TRUE(own.events().empty());
        own.host(i).proc(DM_TIMER, intptr_t(0));
        EXPECT_EQ(EventTexts(own), (std::vector<std::string>{"+6", "-6"}));
        // The next step comes one interval after the next focus.
        own.broadcast(i, "entryfocused", {{"id", "b"}});
        for (int k = 0; k < c.ticks; ++k)
            own.host(i).proc(DM_TIMER, intptr_t(0));
        EXPECT_EQ(own.events().size(), 4u);
    }
}

TEST_F(CycleraTest, WithoutNextEveryBroadcastIsIgnored)
{
    // Bit 5 stands for input 6, next, the one input that scanning presses. The focus would
    // otherwise have brought a step well within the 200 ticks.
    open({{"pauseonenter", "False"}}, 0xFF & ~(1u << 5));
    host.broadcast(index, "newmenu");
    focus("a");
    ticks(200);
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(CycleraTest, FirstEntryOfANewMenuPauses)
{
    // The defaults apply: pauseonenter is on, and the first wait comes to 20 ticks.
    open({});
    host.broadcast(index, "newmenu", {{"startentry", "a"}});
    focus("a");
    EXPECT_EQ(sent(), std::vector<std::string>{kPause});
    // Scanning stops as soon as the pause is asked for, before the host has confirmed it, so even
    // five intervals bring no step.
    ticks(100);
    EXPECT_EQ(presses(), 0u);
    // The host confirms and later resumes: scanning starts waitfirst later.
    pausemode(true);
    pausemode(false);
    ticks(19);
    EXPECT_EQ(presses(), 0u);
    ticks(1);
    EXPECT_EQ(presses(), 1u);
}

TEST_F(CycleraTest, LoopsPauseAtTheFourthVisit)
{
    // No ticks are needed in this test, because visits are counted and the pause is asked for on
    // the focus broadcast itself.
    open({{"pauseonenter", "False"}, {"loops", "3"}, {"interval", "1"}});
    host.broadcast(index, "newmenu");
    for (const char *id : {"a", "b", "a", "b", "a"})
        focus(id);
    EXPECT_TRUE(sent().empty());
    // The third visit of b is still within the limit of 3. The next focus is the fourth of a and
    // goes over it.
    focus("b");
    EXPECT_TRUE(sent().empty());
    focus("a");
    EXPECT_EQ(sent(), std::vector<std::string>{kPause});
    // After the resume the counts start again from that entry.
    pausemode(true);
    pausemode(false);
    // The entry paused at already counts as visited once: a comes to three visits here and the
    // next one is its fourth. Had the old counts stayed, the first b would have been a fourth
    // visit and asked for a pause at once.
    for (const char *id : {"b", "a", "b", "a", "b"})
        focus(id);
    EXPECT_EQ(sent().size(), 1u);
    focus("a");
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(CycleraTest, AfterAFire)
{
    struct Case
    {
        const char *postexec;
        std::vector<std::string> commands; // after the fire's wait
        size_t presses;                    // the continue step
    };
    const Case cases[] = {
        {"pause", {kPause}, 0},
        {"continue", {}, 1},
        {"new", {moveabs("s1")}, 0},
        {"restart", {moveabs("s1")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.postexec);
        MiniHost own;
        // The wait after a fire is waitexec times the interval, 2 x 1 units or four ticks: three
        // pass in silence and the fourth acts.
        const size_t i = own.add(PluginPath("Cyclera"),
                                 {{"pauseonenter", "False"}, {"postexec", c.postexec}, {"waitexec", "2"}, {"interval", "1"}});
        ASSERT_EQ(own.host(i).open(), DRV_ID_CYCLERA);
        own.broadcast(i, "newmenu");
        // The start entry is followed by x, so a jump to s1 shows that it goes to the start entry
        // and not to the current one.
        own.broadcast(i, "entryfocused", {{"id", "s1"}, {"start", "True"}, {"subindex", "2"}});
        own.broadcast(i, "entryfocused", {{"id", "x"}});
        own.broadcast(i, "fire", {}, "enter");
        own.broadcast(i, "fire", {}, "exit");
        for (int k = 0; k < 3; ++k)
            own.host(i).proc(DM_TIMER, intptr_t(0));
        EXPECT_TRUE(own.sentCommands().empty());
        EXPECT_TRUE(own.events().empty());
        own.host(i).proc(DM_TIMER, intptr_t(0));
        EXPECT_EQ(own.sentCommands(), c.commands);
        EXPECT_EQ(own.events().size(), c.presses * 2);
        // After a jump nothing steps until the host focuses an entry again.
        for (int k = 0; k < 50; ++k)
            own.host(i).proc(DM_TIMER, intptr_t(0));
        EXPECT_EQ(own.events().size(), c.presses * 2);
    }
}

TEST_F(CycleraTest, NewForgetsTheStartEntryUntilOneIsFocusedAsStart)
{
    // waitexec is left at its default, with which the action comes on the first tick after the
    // fire's exit.
    open({{"pauseonenter", "False"}, {"postexec", "new"}, {"interval", "1"}});
    host.broadcast(index, "newmenu");
    focus("s1", true);
    fire("enter");
    fire("exit");
    ticks(1);
    EXPECT_EQ(sent(), std::vector<std::string>{moveabs("s1")});
    // The jump to s1 has used up the start entry and y is not focused as start, so the next fire
    // has nowhere to jump to and sends nothing.
    focus("y");
    fire("enter");
    fire("exit");
    ticks(1);
    EXPECT_EQ(sent().size(), 1u);
    focus("s2", true);
    fire("enter");
    fire("exit");
    ticks(1);
    EXPECT_EQ(sent().back(), moveabs("s2"));
}

TEST_F(CycleraTest, FireExitWithoutEnterChangesNothing)
{
    // If either broadcast counted as a fire, postexec would send a pause. The step after two ticks
    // shows that the running countdown was not disturbed either.
    open({{"pauseonenter", "False"}, {"postexec", "pause"}, {"interval", "1"}});
    host.broadcast(index, "newmenu");
    focus("a");
    fire("exit");
    fire("sideways");
    ticks(2);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(presses(), 1u);
}

TEST_F(CycleraTest, PauseFromElsewhereAndItsEnd)
{
    struct Case
    {
        const char *postevent;
        bool asked; // the plug-in asked for the pause itself
        std::vector<std::string> atResume;
    };
    // postevent applies only to a pause that came from elsewhere. When the plug-in asked for it,
    // its end brings no jump, even with restart.
    const Case cases[] = {
        {"restart", false, {moveabs("s1")}},
        {"continue", false, {}},
        {"restart", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.postevent) + (c.asked ? " asked" : " elsewhere"));
        MiniHost own;
        const size_t i = own.add(PluginPath("Cyclera"), {{"pauseonenter", c.asked ? "True" : "False"},
                                                          {"postevent", c.postevent}});
        ASSERT_EQ(own.host(i).open(), DRV_ID_CYCLERA);
        own.broadcast(i, "newmenu", {{"startentry", "s1"}});
        own.broadcast(i, "entryfocused", {{"id", "s1"}});
        // In the asked case the focus has already sent one pause request. Only what comes after it
        // is compared, so that request does not count as an answer to the resume.
        const size_t before = own.sentCommands().size();
        own.broadcast(i, "pausemode", {}, "True");
        own.broadcast(i, "pausemode", {}, "False");
        const auto commands = own.sentCommands();
        EXPECT_EQ(std::vector<std::string>(commands.begin() + long(before), commands.end()), c.atResume);
    }
}

TEST_F(CycleraTest, SleepPausesAfterItsIntervals)
{
    // Sleep is counted in intervals: 30 x 10 units are 600 ticks.
    open({{"pauseonenter", "False"}, {"sleep", "30"}, {"interval", "10"}, {"loops", "0"}, {"postsleep", "restart"}});
    host.broadcast(index, "newmenu", {{"startentry", "s1"}});
    focus("s1");
    // The steps go on, each focus of the host restarting the step only.
    for (int k = 0; k < 599; ++k) {
        host.host(index).proc(DM_TIMER, intptr_t(0));
        // True once for each step: the first comes at k = 19, where 1 > 0, and at k = 20 it is 1 >
        // 1. The focus is then given on the tick of the step, which keeps the steps 20 ticks
        // apart.
        if (host.events().size() / 2 > size_t(k / 20))
            focus("e" + std::to_string(k));
    }
    EXPECT_TRUE(sent().empty());
    ticks(1);
    EXPECT_EQ(sent(), std::vector<std::string>{kPause});
    // Its end goes back to the start entry.
    pausemode(true);
    pausemode(false);
    // Here the plug-in asked for the pause itself and still jumps, since postsleep decides after a
    // sleep, not postevent.
    EXPECT_EQ(sent().back(), moveabs("s1"));
}

TEST_F(CycleraTest, NoSleepWithSleepZero)
{
    // The sleep setting is left out, so this checks its default. Each focus has a new id, which
    // keeps the visit limit out of it.
    open({{"pauseonenter", "False"}, {"interval", "1"}, {"loops", "0"}});
    host.broadcast(index, "newmenu");
    focus("a");
    for (int k = 0; k < 100; ++k) {
        ticks(2);
        focus("e" + std::to_string(k));
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(presses(), 100u);
}

TEST_F(CycleraTest, HeldBackWhileInputIsDisabledOrUnfocused)
{
    open({{"pauseonenter", "False"}, {"interval", "1"}});
    host.broadcast(index, "newmenu");
    focus("a");
    host.host(index).proc(DM_FOCUS, intptr_t(0));
    // The step falls due after two ticks and is kept, not dropped: it comes on the first tick once
    // input counts again.
    ticks(5);
    EXPECT_EQ(presses(), 0u);
    host.host(index).proc(DM_ALWAYS_ACTIVE, intptr_t(1));
    ticks(1);
    EXPECT_EQ(presses(), 1u);

    host.broadcast(index, "disableinput");
    // With the focus before the gate closed these make four visits, one more than the default
    // limit of 3. The request waits like a step does.
    focus("a");
    focus("a");
    focus("a"); // the fourth visit asks for a pause
    ticks(3);
    EXPECT_TRUE(sent().empty());
    host.broadcast(index, "enableinput");
    ticks(1);
    EXPECT_EQ(sent(), std::vector<std::string>{kPause});
}

TEST_F(CycleraTest, ChangedSettingsRestartAtTheCurrentEntry)
{
    open({{"pauseonenter", "False"}, {"interval", "10"}});
    host.broadcast(index, "newmenu");
    focus("a");
    ticks(5);
    host.broadcast(index, "driverchanged");
    // 5 + 15 ticks make up the one interval of 20. A restart at the broadcast would have left the
    // step 5 ticks short.
    ticks(15);
    EXPECT_EQ(presses(), 1u); // unchanged: the old countdown goes on

    focus("b");
    ticks(5);
    host.setSetting(index, "interval", "2");
    host.broadcast(index, "driverchanged");
    // The old countdown had 15 ticks left, so a step on the fourth tick can only come from a new
    // one with interval 2.
    ticks(3);
    EXPECT_EQ(presses(), 1u);
    ticks(1); // waitfirst x 4 ticks after the change
    EXPECT_EQ(presses(), 2u);

    // Settings that would fail an open are not taken.
    focus("c");
    host.setSetting(index, "interval", "0");
    host.broadcast(index, "driverchanged");
    // Four ticks are the interval of 2 from before, which stays in force when the new value is
    // refused.
    ticks(4);
    EXPECT_EQ(presses(), 3u);
}

TEST_F(CycleraTest, StartEntryIdIsEscapedInTheJump)
{
    open({{"pauseonenter", "False"}, {"postexec", "restart"}, {"interval", "1"}});
    host.broadcast(index, "newmenu");
    focus("a<b>&\"c\"@x", true);
    fire("enter");
    fire("exit");
    ticks(1);
    EXPECT_EQ(sent(), std::vector<std::string>{moveabs("a&lt;b&gt;&amp;&quot;c&quot;@x")});
}

TEST_F(CycleraTest, OverlongKeysAreIgnored)
{
    open({{"pauseonenter", "True"}});
    host.broadcast(index, "newmenu");
    // The limit is 199 characters. The ignored focus does not use up the menu's first entry
    // either, as the next one still asks for the pause.
    focus(std::string(200, 'x'));
    EXPECT_TRUE(sent().empty());
    focus(std::string(199, 'x'));
    EXPECT_EQ(sent(), std::vector<std::string>{kPause});
}
