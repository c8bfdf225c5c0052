// The keyboard plug-in in a small host under a private X server, with keys
// typed through XTest: which keys are inputs, the levels and the focus,
// held keys, the keypad and the open refusals.
#include "input/inputsteps.h"
#include "input/minihost.h"
#include "input/pseudoport.h"
#include "input/xserver.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>
#include <functional>

// Last: Xlib's macros would clash with the names of the headers above.
#include <X11/Xlib.h>

using namespace korvel;
using namespace korvel::test;

namespace {

class ClavoTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    size_t open(Settings settings = {}, uint32_t enabled = 0xFF)
    {
        const size_t i = host.add(PluginPath("Clavo"), std::move(settings));
        EXPECT_EQ(host.host(i).open(enabled), DRV_ID_CLAVO);
        return i;
    }
    // Types the keys, one after the other, each held over a few ticks as a
    // hand would, and gathers what the ticks report.
    std::vector<std::string> type(size_t i, std::initializer_list<unsigned long> keysyms)
    {
        for (unsigned long keysym : keysyms)
            press(host, i, keysym);
        return EventTexts(host);
    }
    void press(MiniHost &on, size_t i, unsigned long keysym)
    {
        input->key(keysym, true);
        TickFor(on, i, 120);
        input->key(keysym, false);
        TickFor(on, i, 120);
    }

    PrivateXServer server;
    std::unique_ptr<FakeInput> input = server.ok() ? std::make_unique<FakeInput>() : nullptr;
    MiniHost host;
};

} // namespace

TEST_F(ClavoTest, InformationRecord)
{
    const size_t i = host.add(PluginPath("Clavo"));
    int32_t answer = 0;
    const std::vector<char> bytes = host.host(i).readInfo(&answer);
    ASSERT_EQ(answer, 640);
    const auto *info = reinterpret_cast<const TDrvInfo *>(bytes.data());
    EXPECT_EQ(info->nDriverID, DRV_ID_CLAVO);
    EXPECT_EQ(info->nManagerFlags, MF_TIMER);
    EXPECT_EQ(info->Types[0].nDriverType, DRV_TYPE_INPUT);
    EXPECT_STREQ(info->szFriendlyName, "Standard PC Keyboard");
    EXPECT_STREQ(info->szDescription, "This driver allows input via standard PC keyboard devices.");
}

TEST_F(ClavoTest, DefaultKeysAreTheInputs)
{
    const size_t i = open();
    input->setNumLock(true);
    EXPECT_EQ(type(i, {XK_Return, XK_Left, XK_Right, XK_Up, XK_Down, XK_KP_0, XK_a, XK_KP_Enter}),
              (std::vector<std::string>{"+1", "-1", "+2", "-2", "+3", "-3", "+4", "-4", "+5", "-5", "+6", "-6",
                                        "+1", "-1"}));
}

TEST_F(ClavoTest, KeypadDigitsOnlyWithNumLock)
{
    const size_t i = open();
    input->setNumLock(false);
    EXPECT_TRUE(type(i, {XK_KP_0}).empty());
    input->setNumLock(true);
    EXPECT_EQ(type(i, {XK_KP_0}), (std::vector<std::string>{"+6", "-6"}));
}

TEST_F(ClavoTest, KeysFromSettings)
{
    // F5 fires, the letter n is next; the arrows of disabled inputs do nothing.
    const size_t i = open({{"fire", "116"}, {"next", "78"}}, 0xFF & ~(1u << 1));
    EXPECT_EQ(type(i, {XK_Return, XK_F5, XK_Left, XK_n}), (std::vector<std::string>{"+1", "-1", "+6", "-6"}));
}

TEST_F(ClavoTest, LevelsAndTheFocus)
{
    struct Case
    {
        const char *level;
        bool ownWindow;
        bool seen;
    };
    const Case cases[] = {
        {"2", false, true}, {"1", false, true}, {"7", false, true},
        {"0", false, false}, {"-1", false, false}, {"0", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("level ") + c.level + (c.ownWindow ? " own window" : " other client"));
        input->focusNewWindow(c.ownWindow);
        MiniHost own;
        const size_t i = own.add(PluginPath("Clavo"), {{"level", c.level}});
        ASSERT_EQ(own.host(i).open(), DRV_ID_CLAVO);
        press(own, i, XK_Return);
        EXPECT_EQ(EventTexts(own).size(), c.seen ? 2u : 0u);
        own.host(i).close();
    }
}

TEST_F(ClavoTest, HeldKeyIsOnePressAndOneRelease)
{
    const size_t i = open({{"minimumup", "50"}});
    input->key(XK_Return, true);
    TickFor(host, i, 700);
    // Another input's key while fire is held is ignored.
    press(host, i, XK_Left);
    EXPECT_EQ(EventTexts(host), std::vector<std::string>{"+1"});
    input->key(XK_Return, false);
    TickFor(host, i, 150);
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+1", "-1"}));
}

// A release belongs to the key that went down: keypad 0 (next) let go
// after Num Lock went off comes as keypad Insert, and at level 0 a key let
// go after the focus left the program comes while another client has it.
// Either way the press must end, or no other key would ever count again.
TEST_F(ClavoTest, HeldKeyIsReleasedWhateverHappenedMeanwhile)
{
    struct Case
    {
        const char *name;
        const char *level;
        unsigned long keysym;
        std::function<void()> meanwhile;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"Num Lock goes off", "2", XK_KP_0, [&] { input->setNumLock(false); }, {"+6", "-6"}},
        {"Num Lock goes off at level 0", "0", XK_KP_0, [&] { input->setNumLock(false); }, {"+6", "-6"}},
        {"the focus goes to another client", "0", XK_Return, [&] { input->focusNewWindow(false); }, {"+1", "-1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        input->focusNewWindow(true);
        input->setNumLock(true);
        MiniHost own;
        const size_t i = own.add(PluginPath("Clavo"), {{"level", c.level}});
        ASSERT_EQ(own.host(i).open(), DRV_ID_CLAVO);
        // By key code: what the key means may change while it is down.
        const unsigned int keycode = XKeysymToKeycode(input->display(), c.keysym);
        input->keyCode(keycode, true);
        TickFor(own, i, 120);
        c.meanwhile();
        input->keyCode(keycode, false);
        TickFor(own, i, 150);
        EXPECT_EQ(EventTexts(own), c.events);
        // The plug-in takes the next key again.
        input->focusNewWindow(true);
        press(own, i, XK_Left);
        EXPECT_EQ(EventTexts(own).size(), c.events.size() + 2);
        own.host(i).close();
    }
    input->setNumLock(false);
}

// Timing at every level, with the keys typed through the X server and the
// host's ticks every 50 ms: taps that begin and end between two ticks,
// presses shorter and longer than minimumdown, and a key that bounces
// within minimumup. Levels 0 and 1 read the keys on the tick itself.
TEST_F(ClavoTest, TimingAtEveryLevel)
{
    for (const char *level : {"0", "1", "2"}) {
        // Level 0 sees keys only while a window of this process has the focus.
        input->focusNewWindow(true);
        for (const TTimingCase &c : TimingCases()) {
            SCOPED_TRACE(std::string(c.name) + " at level " + level);
            Settings settings = c.settings;
            settings["level"] = level;
            MiniHost own;
            const size_t i = own.add(PluginPath("Clavo"), settings);
            ASSERT_EQ(own.host(i).open(), DRV_ID_CLAVO);
            PlayWithTicks(own, i, c.steps, c.untilMs, [&](bool down) { input->key(XK_Return, down); });
            std::vector<std::string> wanted;
            for (size_t k = 0; k < c.presses; ++k)
                wanted.insert(wanted.end(), {"+1", "-1"});
            EXPECT_EQ(EventTexts(own), wanted);
            own.host(i).close();
        }
    }
}

TEST_F(ClavoTest, NothingWhileInputIsDisabledOrUnfocused)
{
    const size_t i = open();
    host.broadcast(i, "disableinput");
    EXPECT_TRUE(type(i, {XK_Return}).empty());
    host.broadcast(i, "enableinput");
    host.host(i).proc(DM_FOCUS, intptr_t(0));
    EXPECT_TRUE(type(i, {XK_Return}).empty());
    host.host(i).proc(DM_ALWAYS_ACTIVE, intptr_t(1));
    EXPECT_EQ(type(i, {XK_Return}), (std::vector<std::string>{"+1", "-1"}));
}

TEST_F(ClavoTest, OpenRefusals)
{
    struct Case
    {
        const char *name;
        Settings settings;
        uint32_t enabled;
        int32_t answer;
    };
    const Case cases[] = {
        {"two inputs on one key", {{"left", "13"}}, 0xFF, DrvMakeError(DE_BAD_PARAMETER, DRV_ID_CLAVO)},
        {"the same key on a disabled input", {{"left", "13"}}, 0xFF & ~(1u << 1), DRV_ID_CLAVO},
        {"no key", {{"down", "0"}}, 0xFF, DrvMakeError(DE_BAD_PARAMETER, DRV_ID_CLAVO)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MiniHost own;
        const size_t i = own.add(PluginPath("Clavo"), c.settings);
        EXPECT_EQ(own.host(i).open(c.enabled), c.answer);
    }
    const size_t i = open();
    EXPECT_EQ(host.host(i).open(), DrvMakeError(DE_ALREADY_OPEN, DRV_ID_CLAVO));
    TempFolder other;
    const std::string copy = other.file("Clavo.zrd");
    std::filesystem::copy_file(PluginPath("Clavo"), copy);
    const size_t second = host.add(copy);
    EXPECT_EQ(host.host(second).open(), DrvMakeError(DE_DEVICE_CLAIMED, DRV_ID_CLAVO));
    EXPECT_EQ(host.errorText(second, DrvMakeError(DE_DEVICE_CLAIMED, DRV_ID_CLAVO)),
              ErrorTextOf(DRV_ID_CLAVO, 10, "Clavo.zrd", "Device may be accessed by one driver only"));
}

TEST_F(ClavoTest, NoDisplayFailsTheOpen)
{
    const std::string display = server.display();
    unsetenv("DISPLAY");
    for (const char *level : {"0", "2"}) {
        MiniHost own;
        const size_t i = own.add(PluginPath("Clavo"), {{"level", level}});
        EXPECT_EQ(own.host(i).open(), DrvMakeError(DE_NO_RESOURCE, DRV_ID_CLAVO));
    }
    setenv("DISPLAY", display.c_str(), 1);
}
