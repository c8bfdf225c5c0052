// The mouse plug-in in a small host under a private X server, with pointer
// input through XTest: touches with their positions, debounce and the area,
// moves at most one a tick, touch-screen mode, focus, and the open refusals.
#include "input/inputsteps.h"
#include "input/minihost.h"
#include "input/pseudoport.h"
#include "input/xserver.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvel;
using namespace korvel::test;

namespace {

// X numbers the pointer buttons from 1, with 2 for the middle one, so the right button is 3.
constexpr int kLeft = 1;
constexpr int kRight = 3;

// Unpacks dwPos, which holds x in the low 16 bits and y in the high 16: 300,200 arrives as 200 *
// 65536 + 300 = 13107500 and reads "+7@300,200".
std::string touchText(const TDrvInputEvent &e)
{
    return EventText(e) + "@" + std::to_string(e.dwPos & 0xFFFF) + "," + std::to_string(e.dwPos >> 16);
}

// The order of the members matters: input is built from the answer of server.ok(), so server comes
// first. Destruction runs the other way, so the host goes before the pointer input and the X
// server it works with.
class MouseTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, which would otherwise use the null
    // input.
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    // Each bit of enabled stands for one input, counted from bit 0 for input 1. Movepos is input
    // 8, so tests that pass 0xFF & ~(1u << 7) = 0x7F get touches without pointer moves among them.
    // A failed open is reported, but the index still comes back.
    size_t open(Settings settings = {}, uint32_t enabled = 0xFF)
    {
        const size_t i = host.add(PluginPath("mouse"), std::move(settings));
        EXPECT_EQ(host.host(i).open(enabled), DRV_ID_MOUSE);
        return i;
    }
    // Input 0 selects the events of every input.
    std::vector<std::string> seen(int input = 0) const
    {
        std::vector<std::string> texts;
        for (const TSeenEvent &s : host.events()) {
            if (input == 0 || s.event.nInput == input)
                texts.push_back(touchText(s.event));
        }
        return texts;
    }
    // The ticks after the change give the plug-in time to notice it and to pass its debounce times
    // before the caller looks at the events.
    void button(size_t i, int b, bool down, int ms = 120)
    {
        input->button(b, down);
        TickFor(host, i, ms);
    }

    PrivateXServer server;
    std::unique_ptr<FakeInput> input = server.ok() ? std::make_unique<FakeInput>() : nullptr;
    MiniHost host;
};

} // namespace

TEST_F(MouseTest, InformationRecord)
{
    const size_t i = host.add(PluginPath("mouse"));
    int32_t answer = 0;
    const std::vector<char> bytes = host.host(i).readInfo(&answer);
    // Fatal on purpose: the cast below may read the bytes as a record only when the answer is the
    // expected one.
    ASSERT_EQ(answer, 640);
    const auto *info = reinterpret_cast<const TDrvInfo *>(bytes.data());
    EXPECT_EQ(info->nDriverID, DRV_ID_MOUSE);
    EXPECT_EQ(info->nManagerFlags, MF_TIMER);
    EXPECT_STREQ(info->szFriendlyName, "Standard Mouse Device");
    EXPECT_STREQ(info->szDescription, "This driver allows input via standard Mouse devices.");
}

TEST_F(MouseTest, ClickIsATouchAtItsPosition)
{
    for (const char *level : {"1", "2"}) {
        SCOPED_TRACE(std::string("level ") + level);
        host.clearEvents();
        MiniHost own;
        const size_t i = own.add(PluginPath("mouse"), {{"level", level}});
        ASSERT_EQ(own.host(i).open(0xFF & ~(1u << 7)), DRV_ID_MOUSE);
        input->moveTo(300, 200);
        TickFor(own, i, 100);
        input->button(kLeft, true);
        TickFor(own, i, 150);
        input->button(kLeft, false);
        TickFor(own, i, 150);
        std::vector<std::string> texts;
        for (const TSeenEvent &s : own.events())
            texts.push_back(touchText(s.event));
        EXPECT_EQ(texts, (std::vector<std::string>{"+7@300,200", "-7@300,200"}));
        own.host(i).close();
    }
}

TEST_F(MouseTest, MovesAreOneATickWithTheirPosition)
{
    const size_t i = open();
    // Twenty moves 10 ms apart, with a tick at every fourth, make five ticks in the loop. One
    // event a tick gives about five, where one a move would give twenty; the bounds below leave
    // room for late delivery and for the ticks that follow.
    for (int k = 1; k <= 20; ++k) {
        input->moveTo(10 * k, 5 * k);
        if (k % 4 == 0)
            host.host(i).proc(DM_TIMER, intptr_t(ZrTickCount()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TickFor(host, i, 100);
    const auto moves = seen(DRV_INPUT_MOVEPOS);
    ASSERT_GE(moves.size(), 4u);
    ASSERT_LE(moves.size(), 7u);
    // Moves between two ticks may be dropped, but the last position, 10 * 20 and 5 * 20, must
    // still arrive.
    EXPECT_EQ(moves.back(), "-8@200,100");
    host.host(i).close();
    // Without movepos enabled the pointer only moves.
    MiniHost own;
    const size_t j = own.add(PluginPath("mouse"));
    ASSERT_EQ(own.host(j).open(0xFF & ~(1u << 7)), DRV_ID_MOUSE);
    input->moveTo(20, 20);
    TickFor(own, j, 120);
    EXPECT_TRUE(own.events().empty());
}

TEST_F(MouseTest, PressesThatAreNotReported)
{
    struct Case
    {
        const char *name;
        Settings settings;
        int moveBy;
        int holdMs;
    };
    // In each case one condition alone stops the touch. The first press lasts 150 ms of the 400
    // needed. The second is held 400 ms, well over its 150, but moves 10 with an xarea of 10, so
    // the edge already counts as outside. The third does not move at all, yet an area of 0 admits
    // no press.
    const Case cases[] = {
        {"shorter than minimumdown", {{"minimumdown", "400"}}, 0, 150},
        {"moved as far as the area", {{"minimumdown", "150"}, {"xarea", "10"}}, 10, 400},
        {"area 0", {{"yarea", "0"}}, 0, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MiniHost own;
        const size_t i = own.add(PluginPath("mouse"), c.settings);
        ASSERT_EQ(own.host(i).open(0xFF & ~(1u << 7)), DRV_ID_MOUSE);
        input->moveTo(500, 500);
        TickFor(own, i, 60);
        input->button(kLeft, true);
        // Follows the press with no tick of the test between them, so the pointer has moved long
        // before minimumdown is over.
        input->moveTo(500 + c.moveBy, 500);
        TickFor(own, i, c.holdMs);
        input->button(kLeft, false);
        // Ticks on after the release, so that an event that comes late would still be caught.
        TickFor(own, i, 200);
        EXPECT_TRUE(own.events().empty());
    }
}

// Timing at both levels, with clicks through the X server and the host's
// ticks every 50 ms: clicks that begin and end between two ticks (each
// button change makes its event), presses shorter and longer than
// minimumdown, and a button that bounces within minimumup. Level 1 reads
// the pointer on the tick itself.
TEST_F(MouseTest, TimingAtEveryLevel)
{
    input->moveTo(200, 200);
    for (const char *level : {"1", "2"}) {
        for (const TTimingCase &c : TimingCases()) {
            SCOPED_TRACE(std::string(c.name) + " at level " + level);
            Settings settings = c.settings;
            settings["level"] = level;
            MiniHost own;
            const size_t i = own.add(PluginPath("mouse"), settings);
            ASSERT_EQ(own.host(i).open(0xFF & ~(1u << 7)), DRV_ID_MOUSE);
            PlayWithTicks(own, i, c.steps, c.untilMs, [&](bool down) { input->button(kLeft, down); });
            // One down and up pair for each press the case expects; with 0 presses the list stays
            // empty and any event fails the case.
            std::vector<std::string> wanted;
            for (size_t k = 0; k < c.presses; ++k)
                wanted.insert(wanted.end(), {"+7@200,200", "-7@200,200"});
            std::vector<std::string> texts;
            for (const TSeenEvent &s : own.events())
                texts.push_back(touchText(s.event));
            EXPECT_EQ(texts, wanted);
            own.host(i).close();
        }
    }
}

TEST_F(MouseTest, TouchScreenModeEndsTheTouchAtTheRightButton)
{
    struct Case
    {
        const char *touchscreen;
        std::vector<std::string> afterRightUp;
    };
    // The left button stays down while the right one is pressed and released. With touchscreen on,
    // that alone ends the touch; with it off, the touch goes on.
    for (const Case &c : {Case{"True", {"+7@40,40", "-7@40,40"}}, Case{"False", {"+7@40,40"}}}) {
        SCOPED_TRACE(c.touchscreen);
        host.clearEvents();
        MiniHost own;
        const size_t i = own.add(PluginPath("mouse"), {{"touchscreen", c.touchscreen}});
        ASSERT_EQ(own.host(i).open(0xFF & ~(1u << 7)), DRV_ID_MOUSE);
        input->moveTo(40, 40);
        TickFor(own, i, 60);
        input->button(kLeft, true);
        TickFor(own, i, 120);
        input->button(kRight, true);
        TickFor(own, i, 60);
        input->button(kRight, false);
        TickFor(own, i, 150);
        std::vector<std::string> texts;
        for (const TSeenEvent &s : own.events())
            texts.push_back(touchText(s.event));
        EXPECT_EQ(texts, c.afterRightUp);
        // A left button up always ends the touch.
        input->button(kLeft, false);
        TickFor(own, i, 150);
        // Two events in both modes: with touchscreen off the left button brings the missing
        // release, and with it on the release must not come twice.
        EXPECT_EQ(own.events().size(), 2u);
    }
}

TEST_F(MouseTest, FocusGates)
{
    const size_t i = open({{"minimumup", "100"}}, 0xFF & ~(1u << 7));
    input->moveTo(60, 60);
    // A reported press whose plug-in loses the focus is still released.
    button(i, kLeft, true);
    ASSERT_EQ(seen(), std::vector<std::string>{"+7@60,60"});
    // The left button is still held here, so the release below can come from the lost focus alone.
    // The 250 ms of ticks are longer than the minimumup of 100.
    host.host(i).proc(DM_FOCUS, intptr_t(0));
    TickFor(host, i, 250);
    EXPECT_EQ(seen(), (std::vector<std::string>{"+7@60,60", "-7@60,60"}));
    input->button(kLeft, false);
    TickFor(host, i, 100);

    // A gained focus takes effect three ticks later.
    host.clearEvents();
    host.host(i).proc(DM_FOCUS, intptr_t(1));
    input->button(kLeft, true);
    // Ticks are sent by hand because their number counts here: three must pass without an event
    // though the button is down, and the fourth reports the press.
    for (int k = 0; k < 3; ++k) {
        host.host(i).proc(DM_TIMER, intptr_t(ZrTickCount()));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(host.events().empty());
    host.host(i).proc(DM_TIMER, intptr_t(ZrTickCount()));
    EXPECT_EQ(seen(), std::vector<std::string>{"+7@60,60"});
    input->button(kLeft, false);
    TickFor(host, i, 250);

    host.clearEvents();
    host.broadcast(i, "disableinput");
    button(i, kLeft, true);
    button(i, kLeft, false);
    EXPECT_TRUE(host.events().empty());
}

TEST_F(MouseTest, OpenRefusals)
{
    {
        MiniHost own;
        const size_t i = own.add(PluginPath("mouse"));
        // A table of six inputs is refused and one of seven is enough, so seven is the smallest
        // size that opens.
        const TDrvInputTable six = InputTable(0xFF, 6);
        EXPECT_EQ(OpenWith(own.host(i), &six), DrvMakeError(DE_BAD_PARAMETER, DRV_ID_MOUSE));
        const TDrvInputTable seven = InputTable(0xFF, 7);
        EXPECT_EQ(OpenWith(own.host(i), &seven), DRV_ID_MOUSE);
        own.host(i).close();
    }
    const size_t i = open();
    TempFolder other;
    // The copy has a path of its own, so the host gets a second plug-in file, which then competes
    // with the first for the same mouse.
    const std::string copy = other.file("mouse.zrd");
    std::filesystem::copy_file(PluginPath("mouse"), copy);
    const size_t second = host.add(copy);
    EXPECT_EQ(host.host(second).open(), DrvMakeError(DE_DEVICE_CLAIMED, DRV_ID_MOUSE));
    // The refused second open must leave the first plug-in open: its close still answers the
    // driver ID, and only a repeated close is an error.
    EXPECT_EQ(host.host(i).close(), DRV_ID_MOUSE);
    EXPECT_EQ(host.host(i).close(), DrvMakeError(DE_NOT_OPEN, DRV_ID_MOUSE));
}
