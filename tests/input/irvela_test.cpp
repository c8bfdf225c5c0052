// The infrared sampler in a small host against a device played on the
// other side of a pseudo-terminal: the two commands, the device's answers,
// late and wrong ones, time-outs, refusals, and sharing the port with the
// switch box.
#include "input/inputsteps.h"
#include "input/minihost.h"
#include "input/pseudoport.h"
#include "platform/serial/serialport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sys/ioctl.h>

#include <thread>

using namespace korvel;
using namespace korvel::test;

namespace {

// Twenty characters: the first sixteen are not sent.
const std::string kCode = "0123456789ABCDEFQRST";

// How the device answers one command.
struct TDevice
{
    std::string loadAnswer = ":";
    std::string sendAnswer = ":";
    int sendDelayMs = 0;
};

class IrvelaTest : public testing::Test
{
protected:
    IrvelaTest()
        : plugin(PlaceFile(PluginPath("Irvela"), folder.path()))
        , port(folder.path(), 1)
    {
    }
    ~IrvelaTest() override
    {
        if (peer.joinable())
            peer.join();
    }

    size_t open(Settings settings = {{"timeout", "400"}})
    {
        const size_t i = host.add(plugin, std::move(settings));
        EXPECT_EQ(host.host(i).open(), DRV_ID_IRVELA);
        return i;
    }
    // Plays the device for one command on its own thread.
    void play(TDevice device) { play(device, port); }
    void play(TDevice device, PseudoPort &on)
    {
        if (peer.joinable())
            peer.join();
        heard.clear();
        peer = std::thread([this, device, &on] {
            heard.push_back(on.read(3000));
            if (heard.back().empty())
                return;
            on.write(device.loadAnswer);
            heard.push_back(on.read(device.loadAnswer == ":" ? 1000 : 300));
            std::this_thread::sleep_for(std::chrono::milliseconds(device.sendDelayMs));
            on.write(device.sendAnswer);
        });
    }
    void waitPeer()
    {
        if (peer.joinable())
            peer.join();
    }
    // The sampler `ir` of `own` sends kCode, which the peer answers as it
    // was told (play), and completes it without an error.
    void sendsTheCode(MiniHost &own, size_t ir)
    {
        EXPECT_GT(own.command(ir, DRV_DEVICE_IRVELA, kCode), 0);
        const auto done = own.waitDone(1, 3000);
        waitPeer();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].result, 0);
    }
    std::string text(int32_t code, const std::string &what)
    {
        return ErrorTextOf(DRV_ID_IRVELA, code, "Irvela.zrd", what);
    }

    TempFolder folder;
    std::string plugin;
    PseudoPort port;
    MiniHost host;
    std::thread peer;
    std::vector<std::string> heard;
};

} // namespace

TEST_F(IrvelaTest, InformationRecord)
{
    const size_t i = host.add(plugin);
    int32_t answer = 0;
    const std::vector<char> bytes = host.host(i).readInfo(&answer);
    ASSERT_EQ(answer, 640);
    const auto *info = reinterpret_cast<const TDrvInfo *>(bytes.data());
    EXPECT_EQ(info->nDriverID, DRV_ID_IRVELA);
    EXPECT_EQ(info->nCapabilities, 0);
    EXPECT_EQ(info->nManagerFlags, 0);
    EXPECT_EQ(info->Types[0].nDriverType, DRV_TYPE_DEVICE);
    EXPECT_EQ(info->Types[0].nParam, DRV_DEVICE_IRVELA);
    EXPECT_STREQ(info->szDescription, "This driver allows the control of external devices by IR commands.");
}

TEST_F(IrvelaTest, CommandsAndTheDeviceAnswers)
{
    struct Case
    {
        const char *name;
        std::string code;
        TDevice device;
        int32_t answer;          // 0: a handle
        int32_t completion;      // -1: none
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"both answered", kCode, {}, 0, 0, {"pst]", "wqr"}},
        {"upper case goes lower", "0123456789abcdefQRSTUVW", {}, 0, 0, {"pstuvw]", "wqr"}},
        {"a short text sends what it has", "0123456789abcdefQ", {}, 0, 0, {"p]", "wq"}},
        {"wrong load answer: no send", kCode, {"E", ":", 0}, 0, 105, {"pst]", ""}},
        {"no load answer", kCode, {"", "", 0}, 0, 104, {"pst]", ""}},
        {"late send answer", kCode, {":", ":", 700}, 0, 104, {"pst]", "wqr"}},
        {"wrong send answer", kCode, {":", "x", 0}, 0, 105, {"pst]", "wqr"}},
    };
    const size_t i = open();
    size_t done = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        play(c.device);
        const int32_t answer = host.command(i, DRV_DEVICE_IRVELA, c.code);
        if (c.answer == 0) {
            EXPECT_GT(answer, 0);
            const auto completions = host.waitDone(++done, 3000);
            ASSERT_EQ(completions.size(), done);
            EXPECT_EQ(completions.back().handle, answer);
            EXPECT_EQ(completions.back().result, c.completion == 0 ? 0 : DrvMakeError(c.completion, DRV_ID_IRVELA));
        } else {
            EXPECT_EQ(answer, DrvMakeError(c.answer, DRV_ID_IRVELA));
        }
        waitPeer();
        EXPECT_EQ(heard, c.heard);
        // Whatever went wrong, the next command may run.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.completion > 0 ? 500 : 0));
    }
    EXPECT_EQ(host.errorText(i, DrvMakeError(104, DRV_ID_IRVELA)), text(104, "Timeout while reading from serial port"));
    EXPECT_EQ(host.errorText(i, DrvMakeError(105, DRV_ID_IRVELA)), text(105, "IR module reports an error"));
}

// The exchange with the device runs off the caller's thread: a command
// returns at once, and a sampler that floods the port with bytes or says
// nothing ends it with an error within its time-out.
TEST_F(IrvelaTest, ASamplerThatFloodsOrSaysNothingNeverHoldsTheCaller)
{
    struct Case
    {
        const char *name;
        bool flood;
        int32_t completion;
    };
    // (A flood leaves bytes behind: the silent sampler comes first.)
    const Case cases[] = {{"silent", false, 104}, {"flooding", true, 105}};
    const size_t i = open({{"timeout", "1500"}});
    size_t done = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flood keeps the line full; it ends after 5 s at the latest, so
        // that a caller it holds comes back and the test fails rather than
        // hangs.
        std::atomic<bool> flooding{c.flood};
        std::thread flood([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (flooding && std::chrono::steady_clock::now() < end)
                port.flood('x');
        });
        const auto start = std::chrono::steady_clock::now();
        const int32_t answer = host.command(i, DRV_DEVICE_IRVELA, kCode);
        const auto held = std::chrono::steady_clock::now() - start;
        EXPECT_LT(held, std::chrono::milliseconds(300));
        EXPECT_GT(answer, 0);
        const auto completions = host.waitDone(++done, 6000);
        flooding = false;
        flood.join();
        ASSERT_EQ(completions.size(), done);
        EXPECT_EQ(completions.back().handle, answer);
        EXPECT_EQ(completions.back().result, DrvMakeError(c.completion, DRV_ID_IRVELA));
        port.read(200);
    }
    EXPECT_EQ(host.host(i).close(), DRV_ID_IRVELA);
}

TEST_F(IrvelaTest, RefusedCommands)
{
    const size_t i = open({{"timeout", "2000"}});
    EXPECT_EQ(host.command(i, 3, kCode), 0);
    EXPECT_EQ(host.command(i, DRV_DEVICE_IRVELA, kCode, DT_XDATA), DrvMakeError(DE_BAD_DATA_TYPE, DRV_ID_IRVELA));
    EXPECT_EQ(host.command(i, DRV_DEVICE_IRVELA, std::string(18 + 271, 'a')), DrvMakeError(DE_BAD_DATA, DRV_ID_IRVELA));

    // A second command while the first waits for its answer.
    play({":", ":", 600});
    const int32_t first = host.command(i, DRV_DEVICE_IRVELA, kCode);
    ASSERT_GT(first, 0);
    EXPECT_EQ(host.command(i, DRV_DEVICE_IRVELA, kCode), DrvMakeError(DE_DEVICE_IN_USE, DRV_ID_IRVELA));
    const auto done = host.waitDone(1, 3000);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].result, 0);
    waitPeer();

    // The port's lock held elsewhere.
    host.holdLock(DRV_DEVICE_IRVELA, 1);
    EXPECT_EQ(host.command(i, DRV_DEVICE_IRVELA, kCode), DrvMakeError(DE_DEVICE_IN_USE, DRV_ID_IRVELA));
}

TEST_F(IrvelaTest, OpenFailures)
{
    std::filesystem::create_symlink(folder.file("missing"), folder.path() + "/ports/COM4");
    struct Case
    {
        Settings settings;
        int32_t code;
        std::string text;
    };
    const Case cases[] = {
        {{{"port", "0"}}, 6, "Invalid parameter"},
        {{{"port", "256"}}, 6, "Invalid parameter"},
        {{{"port", "4"}}, 101,
         "Error while opening the serial port (COM4, " + folder.path() + "/ports/COM4: No such file or directory)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        MiniHost own;
        const size_t i = own.add(plugin, c.settings);
        const int32_t answer = own.host(i).open();
        EXPECT_EQ(answer, DrvMakeError(c.code, DRV_ID_IRVELA));
        EXPECT_EQ(own.errorText(i, answer), text(c.code, c.text));
    }
    // Two samplers: the device number is claimed, and so are the data lines.
    const size_t first = open();
    TempFolder other;
    const std::string copy = other.file("Irvela.zrd");
    std::filesystem::copy_file(PluginPath("Irvela"), copy);
    const size_t second = host.add(copy);
    EXPECT_EQ(host.host(second).open(), DrvMakeError(DE_DEVICE_CLAIMED, DRV_ID_IRVELA));
    EXPECT_EQ(host.host(first).close(), DRV_ID_IRVELA);
}

TEST_F(IrvelaTest, SharesThePortWithTheSwitchBox)
{
    const std::string tastera = PlaceFile(PluginPath("Tastera"), folder.path());
    for (bool switchBoxFirst : {true, false}) {
        SCOPED_TRACE(switchBoxFirst ? "switch box first" : "sampler first");
        MiniHost own;
        size_t box = 0;
        size_t ir = 0;
        if (switchBoxFirst) {
            box = own.add(tastera, {{"a32reset", "0"}});
            ASSERT_EQ(own.host(box).open(), DRV_ID_TASTERA);
            ir = own.add(plugin, {{"timeout", "400"}});
            ASSERT_EQ(own.host(ir).open(), DRV_ID_IRVELA);
        } else {
            ir = own.add(plugin, {{"timeout", "400"}});
            ASSERT_EQ(own.host(ir).open(), DRV_ID_IRVELA);
            box = own.add(tastera, {{"a32reset", "0"}});
            ASSERT_EQ(own.host(box).open(), DRV_ID_TASTERA);
        }
        // The first to open closes first: the other keeps the port.
        const size_t firstOpened = switchBoxFirst ? box : ir;
        own.host(firstOpened).close();
        int error = 0;
        EXPECT_EQ(serial::OpenPort(port.device(), error), -1);
        if (switchBoxFirst) {
            play({});
            sendsTheCode(own, ir);
        } else {
            port.setLines(TIOCM_CTS);
            TickFor(own, box, 200);
            EXPECT_EQ(EventTexts(own), std::vector<std::string>{"+4"});
            port.setLines(0);
        }
        own.host(switchBoxFirst ? ir : box).close();
        const int fd = serial::OpenPort(port.device(), error);
        EXPECT_GE(fd, 0);
        serial::ClosePort(fd);
    }
}

// An adapter pulled out and a new one plugged in on the same port: the
// switch box reads the new one's lines and the sampler sends through it.
TEST_F(IrvelaTest, BothSharersTakeANewAdapterOnTheirPort)
{
    const std::string tastera = PlaceFile(PluginPath("Tastera"), folder.path());
    MiniHost own;
    const size_t box = own.add(tastera, {{"a32reset", "0"}});
    ASSERT_EQ(own.host(box).open(), DRV_ID_TASTERA);
    const size_t ir = own.add(plugin, {{"timeout", "400"}});
    ASSERT_EQ(own.host(ir).open(), DRV_ID_IRVELA);
    PseudoPort fresh(folder.path(), 1); // takes the entry under ports/
    port.pull();
    fresh.setLines(TIOCM_CTS);
    EXPECT_TRUE(TickUntilEvents(own, box, 1));
    fresh.setLines(0);
    EXPECT_TRUE(TickUntilEvents(own, box, 2));
    EXPECT_EQ(EventTexts(own), (std::vector<std::string>{"+4", "-4"}));
    play({}, fresh);
    sendsTheCode(own, ir);
    EXPECT_EQ(heard, (std::vector<std::string>{"pst]", "wqr"}));
    EXPECT_EQ(own.host(ir).close(), DRV_ID_IRVELA);
    EXPECT_EQ(own.host(box).close(), DRV_ID_TASTERA);
}

TEST_F(IrvelaTest, CloseWhileWaitingGivesNoCompletion)
{
    const size_t i = open({{"timeout", "2000"}});
    play({":", "", 0});
    ASSERT_GT(host.command(i, DRV_DEVICE_IRVELA, kCode), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.host(i).close(), DRV_ID_IRVELA);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(host.waitDone(1, 200).empty());
    waitPeer();
}
