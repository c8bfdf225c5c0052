// The switch-box plug-in in a small host: its information, open failures
// with their error texts, which line states make which input, the input
// gates, the reset pulse, and port sharing.
#include "input/inputsteps.h"
#include "input/minihost.h"
#include "input/pseudoport.h"
#include "platform/serial/serialport.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <filesystem>
#include <fstream>

using namespace korvel;
using namespace korvel::test;

namespace {

// Modem-status bits as TIOCMGET reports them. The masks in the plug-in's settings are numbers of
// their own: the left mask 48 used below is not built from these constants.
constexpr int kCts = TIOCM_CTS;
constexpr int kDsr = TIOCM_DSR;
constexpr int kRing = TIOCM_RNG;
constexpr int kCar = TIOCM_CAR;
// Time for at least two polls of the lines.
constexpr int kPolls = 150;

// Each test gets its own folder with a copy of the plug-in, a pseudo port 1 in the same folder and
// a host. Nothing is loaded or opened here; a test calls load() and then opens through the host
// with the index it got.
class TasteraTest : public testing::Test
{
protected:
    // The plug-in is placed and the port made inside folder, so folder has to be constructed
    // first. The member order below sees to that, not the order of this list.
    TasteraTest()
        : plugin(PlaceFile(PluginPath("Tastera"), folder.path()))
        , port(folder.path(), 1)
    {
    }

    // Loads without opening, so a test can still change the host's state or look at the answer of
    // open itself.
    size_t load(Settings settings = {}) { return host.add(plugin, std::move(settings)); }
    std::string text(int32_t code, const std::string &what)
    {
        return ErrorTextOf(DRV_ID_TASTERA, code, "Tastera.zrd", what);
    }
    // Sets the lines and lets the poll thread see them.
    void lines(int bits, size_t index = 0)
    {
        // The change is not seen at once: the plug-in polls the lines, so the host is ticked for
        // 150 ms before the caller looks at events. Two calls in a row thus give two separate
        // states, not one merged one.
        port.setLines(bits);
        TickFor(host, index, kPolls);
    }

    // Declaration order matters twice: plugin and port use folder's path when built, and
    // destruction runs backwards, so the host goes before the port and the folder it works on.
    TempFolder folder;
    std::string plugin;
    PseudoPort port;
    MiniHost host;
};

} // namespace

TEST_F(TasteraTest, InformationRecord)
{
    const size_t i = load();
    int32_t answer = 0;
    const std::vector<char> bytes = host.host(i).readInfo(&answer);
    // An assertion, not an expectation: with another answer the test stops here, before the bytes
    // are read as a TDrvInfo.
    ASSERT_EQ(answer, 640);
    const auto *info = reinterpret_cast<const TDrvInfo *>(bytes.data());
    EXPECT_EQ(info->nDriverID, DRV_ID_TASTERA);
    EXPECT_EQ(info->nCapabilities, 0);
    EXPECT_EQ(info->nManagerFlags, MF_TIMER);
    EXPECT_EQ(info->nTypes, 1);
    EXPECT_EQ(info->Types[0].nDriverType, DRV_TYPE_INPUT);
    EXPECT_EQ(info->Types[0].nParam, 0);
    EXPECT_EQ(info->nManagerVersion, MANAGER_VERSION);
    EXPECT_EQ(info->nLangID, 9);
    EXPECT_STREQ(info->szFriendlyName, "Tastera Input");
    EXPECT_STREQ(info->szDescription, "This driver allows input via the Tastera interface.");
    // It answers the claim of 5 but takes no commands.
    int32_t device = DRV_DEVICE_TASTERA;
    EXPECT_EQ(host.host(i).proc(DM_CLAIM_DEVICE, &device), 1);
    device = 4;
    EXPECT_EQ(host.host(i).proc(DM_CLAIM_DEVICE, &device), 0);
    EXPECT_EQ(host.command(i, DRV_DEVICE_TASTERA, "x"), 0);
}

TEST_F(TasteraTest, OpenFailuresGiveTheirErrors)
{
    // Two entries that fail in different ways: COM3 leads to a regular file, which opens but is no
    // terminal (errno 25), and COM4 is a dangling link, which fails to open at all (errno 2).
    std::ofstream(folder.file("plain")) << "not a terminal";
    std::filesystem::create_symlink(folder.file("plain"), folder.path() + "/ports/COM3");
    std::filesystem::create_symlink(folder.file("missing"), folder.path() + "/ports/COM4");
    struct Case
    {
        const char *name;
        Settings settings;
        uint32_t enabled;
        int32_t code;
        std::string text;
    };
    // The expected texts contain the full device path, which differs with each temporary folder,
    // so they are put together at run time.
    const std::string ports = folder.path() + "/ports/";
    const Case cases[] = {
        {"port 0", {{"port", "0"}}, 0xFF, 6, "Invalid parameter"},
        {"port 256", {{"port", "256"}}, 0xFF, 6, "Invalid parameter"},
        // The reason of a failed open follows the text: ENOENT, ENOTTY, and
        // the port with its device in words.
        {"no such device", {{"port", "4"}}, 0xFF, 101,
         "Error while opening the serial port: 2 (COM4, " + ports + "COM4: No such file or directory)"},
        {"not a terminal", {{"port", "3"}}, 0xFF, 101,
         "Error while opening the serial port: 25 (COM3, " + ports + "COM3: Inappropriate ioctl for device)"},
        {"two inputs on one mask", {{"left", "48"}}, 0xFF, 103, "Error in driver configuration"},
        {"mask below the lines", {{"up", "8"}}, 0xFF, 103, "Error in driver configuration"},
        {"mask above the lines", {{"down", "256"}}, 0xFF, 103, "Error in driver configuration"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MiniHost own;
        // A new host for each case, so that no settings, locks or error state carry over from the
        // case before.
        const size_t i = own.add(plugin, c.settings);
        const int32_t answer = own.host(i).open(c.enabled);
        // The answer packs the code together with the driver's ID. The host is asked for the text
        // of that packed value, while text() builds the expected one from the bare code.
        EXPECT_EQ(answer, DrvMakeError(c.code, DRV_ID_TASTERA));
        EXPECT_EQ(own.errorText(i, answer), text(c.code, c.text));
        EXPECT_EQ(own.locksHeld(), 0u);
        // Nothing stays open: the port is free for the next one.
        int error = 0;
        // OpenPort gives -1 while the plug-in holds this port, so a descriptor here shows that the
        // failed open let go of it. It matters most for the mask cases, which name no port and so
        // use the default, port 1.
        const int fd = serial::OpenPort(port.device(), error);
        EXPECT_GE(fd, 0);
        serial::ClosePort(fd);
    }
}

// Refusals that come from the state of the host and not from the settings. Each block has its own
// host, since each needs a different broken precondition.
TEST_F(TasteraTest, OpenRefusalsBeforeThePort)
{
    {
        // Loaded but never given an init, unlike a plug-in that came in through MiniHost::add.
        TestHost bare;
        ASSERT_TRUE(bare.load(plugin));
        EXPECT_EQ(bare.open(), DrvMakeError(DE_NOT_INITIALISED, DRV_ID_TASTERA));
    }
    {
        MiniHost old;
        TestHost &h = old.host(old.add(plugin));
        // add() has already initialised the plug-in with the current version; a reload gives it a
        // fresh state that can take an init one version lower.
        h.unload();
        ASSERT_TRUE(h.load(plugin));
        h.init(MANAGER_VERSION - 1);
        EXPECT_EQ(h.open(), DrvMakeError(DE_MANAGER_TOO_OLD, DRV_ID_TASTERA));
    }
    {
        MiniHost locked;
        const size_t i = locked.add(plugin);
        // The lock on the device is taken before the open, so the plug-in finds it held and must
        // answer with an error instead of waiting.
        locked.holdLock(DRV_DEVICE_TASTERA, 1);
        EXPECT_EQ(locked.host(i).open(), DrvMakeError(DE_NO_RESOURCE, DRV_ID_TASTERA));
    }
    {
        MiniHost nil;
        const size_t i = nil.add(plugin);
        EXPECT_EQ(OpenWith(nil.host(i), nullptr, 0), DrvMakeError(DE_BAD_PARAMETER, DRV_ID_TASTERA));
    }
}

// The counterpart of the case "two inputs on one mask": the same left mask of 48 is refused with
// 103 while every input is enabled, but opens here, because masks are compared among enabled
// inputs.
TEST_F(TasteraTest, SameMaskOpensWhenOneInputIsDisabled)
{
    const size_t i = load({{"left", "48"}});
    // Every input but left.
    ASSERT_EQ(host.host(i).open(0xFF & ~(1u << 1)), DRV_ID_TASTERA);
    // Both lines together match the mask that left shares with fire. With left disabled the press
    // is reported as input 1 and nothing else.
    lines(kCts | kDsr);
    lines(0);
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+1", "-1"}));
}

// Input n is bit n - 1 of the enabled value: clearing bit 0 switches off +1, clearing bit 4
// switches off the input of data set ready alone. Each step is held for 150 ms, and the event list
// must match exactly, so an extra press fails too.
TEST_F(TasteraTest, LineStatesMakeInputs)
{
    struct Case
    {
        const char *name;
        std::vector<int> steps;
        uint32_t enabled;
        std::vector<std::string> events;
    };
    // Matching takes the first enabled input whose lines are all active, and then holds it. Clear
    // to send with data set ready gives 1; with 1 disabled the same lines fall through to 4, which
    // needs clear to send alone. If 4 is already held when data set ready joins, it stays 4 until
    // the lines drop.
    const Case cases[] = {
        {"clear to send and data set ready: fire", {kCts | kDsr, 0}, 0xFF, {"+1", "-1"}},
        {"ring and clear to send: next", {kRing | kCts, 0}, 0xFF, {"+6", "-6"}},
        {"clear to send alone: up", {kCts, 0}, 0xFF, {"+4", "-4"}},
        {"lines one pass apart: the first match wins", {kCts, kCts | kDsr, 0}, 0xFF, {"+4", "-4"}},
        {"ring and carrier: right before left", {kRing | kCar, 0}, 0xFF, {"+3", "-3"}},
        {"a line that comes and goes while held changes nothing", {kCar, kCar | kCts, kCar, 0}, 0xFF, {"+2", "-2"}},
        {"fire disabled: its lines make up", {kCts | kDsr, 0}, 0xFF & ~1u, {"+4", "-4"}},
        {"lines of no enabled input", {kDsr, 0}, 0xFF & ~(1u << 4), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MiniHost own;
        // Without the reset pulse the open does not touch the output lines or spend time on them;
        // the pulse has its own test.
        const size_t i = own.add(plugin, {{"a32reset", "0"}});
        ASSERT_EQ(own.host(i).open(c.enabled), DRV_ID_TASTERA);
        for (int step : c.steps) {
            port.setLines(step);
            TickFor(own, i, kPolls);
        }
        EXPECT_EQ(EventTexts(own), c.events);
        // The next case opens the same pseudo port from another host, so this one has to give it
        // up first.
        own.host(i).close();
    }
}

TEST_F(TasteraTest, ReleaseOnlyWhenNoneOfTheHeldLinesIsActive)
{
    const size_t i = load();
    ASSERT_EQ(host.host(i).open(), DRV_ID_TASTERA);
    lines(kCts | kDsr);
    // One of the two held lines drops. Data set ready is still active, so input 1 is neither
    // released nor replaced by the input that this line makes alone.
    lines(kDsr);
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+1"}));
    lines(0);
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+1", "-1"}));
}

TEST_F(TasteraTest, PressesCountOnlyWhileInputIsEnabledAndFocused)
{
    const size_t i = load();
    ASSERT_EQ(host.host(i).open(), DRV_ID_TASTERA);
    // The two broadcasts differ in their use of capitals, and both must work: the last part of
    // this test gets events only if "enableinput" was understood.
    EXPECT_EQ(host.broadcast(i, "DisableInput"), 0);
    lines(kCts);
    lines(0);
    EXPECT_TRUE(host.events().empty());

    host.broadcast(i, "enableinput");
    // Input is enabled again, but the focus is gone: either gate alone is enough to drop a press.
    host.host(i).proc(DM_FOCUS, intptr_t(0));
    lines(kCts);
    lines(0);
    EXPECT_TRUE(host.events().empty());

    // Always active stands in for the missing focus. Another line than before is used, so that a
    // late event from the dropped presses would show up as 4 instead of 2.
    host.host(i).proc(DM_ALWAYS_ACTIVE, intptr_t(1));
    lines(kCar);
    lines(0);
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+2", "-2"}));
}

TEST_F(TasteraTest, LosingTheFocusReleasesAReportedPress)
{
    const size_t i = load({{"minimumup", "100"}});
    ASSERT_EQ(host.host(i).open(), DRV_ID_TASTERA);
    lines(kCts);
    ASSERT_EQ(EventTexts(host), (std::vector<std::string>{"+4"}));
    host.host(i).proc(DM_FOCUS, intptr_t(0));
    // Still held on the lines, but released minimum up after the focus went.
    EXPECT_TRUE(TickUntilEvents(host, i, 2, 1000));
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+4", "-4"}));
    const auto events = host.events();
    EXPECT_EQ(events[1].event.nFlags, 0);
}

// An adapter pulled out while a switch is held: the press is released (the
// host would otherwise ignore every other input for good), one status line
// tells of it, and the replugged adapter works again.
TEST_F(TasteraTest, PortLostWhileHeldReleasesAndComesBack)
{
    const std::string lost = "0:<action>writetostatus</action><data>Tastera: switch box lost on COM1 (5)</data>";
    const size_t i = load({{"a32reset", "0"}});
    ASSERT_EQ(host.host(i).open(), DRV_ID_TASTERA);
    lines(kCts);
    ASSERT_EQ(EventTexts(host), (std::vector<std::string>{"+4"}));
    port.unplug();
    EXPECT_TRUE(TickUntilEvents(host, i, 2, 1000));
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+4", "-4"}));
    // Many failed passes and reopenings, one line.
    TickFor(host, i, 300);
    EXPECT_EQ(host.sentCommands(), std::vector<std::string>{lost});
    port.replug();
    // Clears the clear to send that was set before the loss. Left active, it could be taken for a
    // new press after the reopening, and the list below allows no second +4.
    port.setLines(0);
    TickFor(host, i, kPolls);
    lines(kCar);
    lines(0);
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+4", "-4", "+2", "-2"}));
    // Lost again: a second line for the second loss.
    port.unplug();
    // Nothing is held this time, so the loss adds a status line but no release event.
    TickFor(host, i, kPolls);
    EXPECT_EQ(host.sentCommands(), (std::vector<std::string>{lost, lost}));
    port.replug();
    EXPECT_EQ(host.host(i).close(), DRV_ID_TASTERA);
    // The port is free again after the close.
    int error = 0;
    const int fd = serial::OpenPort(port.device(), error);
    EXPECT_GE(fd, 0);
    serial::ClosePort(fd);
}

TEST_F(TasteraTest, AReopenOpensOnlyTheConfiguredDevice)
{
    const size_t i = load({{"a32reset", "0"}});
    ASSERT_EQ(host.host(i).open(), DRV_ID_TASTERA);
    // The adapter goes and with it its entry under ports/: the machine's own
    // first serial port is no stand-in for it.
    PseudoPort fresh(folder.path(), 1);
    std::filesystem::remove(folder.path() + "/ports/COM1");
    port.pull();
    TickFor(host, i, 400);
    // An open of the machine's own port would leave this log file behind, so its absence after 400
    // ms of retries is the proof.
    EXPECT_FALSE(std::filesystem::exists(ModemFolder() + "/ttyS.log"));
    // A new adapter under the same entry is taken.
    fresh.relink();
    fresh.setLines(kCar);
    EXPECT_TRUE(TickUntilEvents(host, i, 1));
    fresh.setLines(0);
    EXPECT_TRUE(TickUntilEvents(host, i, 2));
    EXPECT_EQ(EventTexts(host), (std::vector<std::string>{"+2", "-2"}));
    EXPECT_FALSE(std::filesystem::exists(ModemFolder() + "/ttyS.log"));
    EXPECT_EQ(host.host(i).close(), DRV_ID_TASTERA);
}

TEST_F(TasteraTest, ResetPulseAtOpenUnlessSwitchedOff)
{
    {
        MiniHost own;
        const size_t i = own.add(plugin);
        ASSERT_EQ(own.host(i).open(), DRV_ID_TASTERA);
        const auto log = port.outputLog();
        // The order counts: request to send goes up with data terminal ready down, then request to
        // send drops, and data terminal ready rises last.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_NE(log[0].find("rts=1 dtr=0"), std::string::npos);
        EXPECT_NE(log[1].find("rts=1 dtr=0"), std::string::npos);
        EXPECT_NE(log[2].find("rts=0 dtr=0"), std::string::npos);
        EXPECT_NE(log[3].find("rts=0 dtr=1"), std::string::npos);
        // A log line begins with its time, and stol stops at the first character after it. The
        // pulse is measured from the last entry with request to send up to the first with it down.
        const long raised = std::stol(log[1]);
        const long dropped = std::stol(log[2]);
        EXPECT_GE(dropped - raised, 25);
        own.host(i).close();
    }
    // The log belongs to the port and still holds the first block's entries, so the size is
    // compared with this one and not with zero.
    const size_t before = port.outputLog().size();
    MiniHost own;
    const size_t i = own.add(plugin, {{"a32reset", "0"}});
    ASSERT_EQ(own.host(i).open(), DRV_ID_TASTERA);
    EXPECT_EQ(port.outputLog().size(), before);
}

TEST_F(TasteraTest, TwoSwitchBoxesCannotShareTheLines)
{
    const size_t first = load();
    ASSERT_EQ(host.host(first).open(), DRV_ID_TASTERA);
    // A second library of the same plug-in: a real copy, so that it loads
    // with its own state.
    TempFolder other;
    const std::string copy = other.file("Tastera.zrd");
    std::filesystem::copy_file(PluginPath("Tastera"), copy);
    // Both copies run in one host and want the same port. The second is turned away with an error
    // of its own, 100, and not with the 101 of a failed open.
    const size_t second = host.add(copy);
    const int32_t answer = host.host(second).open();
    EXPECT_EQ(answer, DrvMakeError(100, DRV_ID_TASTERA));
    EXPECT_EQ(host.errorText(second, answer), text(100, "Overlapping use of device interface"));
}

TEST_F(TasteraTest, CloseFreesThePortAndEndsInput)
{
    const size_t i = load();
    ASSERT_EQ(host.host(i).open(), DRV_ID_TASTERA);
    int error = 0;
    // Shows first that the port is really held, without which the successful open after the close
    // would prove nothing.
    EXPECT_EQ(serial::OpenPort(port.device(), error), -1);
    EXPECT_EQ(host.host(i).close(), DRV_ID_TASTERA);
    const int fd = serial::OpenPort(port.device(), error);
    EXPECT_GE(fd, 0);
    serial::ClosePort(fd);
    // After the close, both a broadcast and a second close are answered with an error instead of
    // being passed over.
    EXPECT_EQ(host.broadcast(i, "enableinput"), DrvMakeError(DE_NOT_OPEN, DRV_ID_TASTERA));
    EXPECT_EQ(host.host(i).close(), DrvMakeError(DE_NOT_OPEN, DRV_ID_TASTERA));
    EXPECT_EQ(host.locksHeld(), 0u);
}
