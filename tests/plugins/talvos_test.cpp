// The speech plug-in through the test host, speaking into the test devices.
#include "audio/alsatestenv.h"
#include "tests/plugins/pluginhost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

using korvel::test::AlsaTestEnv;
using korvel::test::PluginHost;
using korvel::test::timed;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kDevice = 6;
const char* kLongText =
    "This is a long text that takes many seconds to speak from its beginning to its very end, "
    "so that there is plenty of time to cut it off somewhere in the middle of it.";

int32_t err(int32_t code)
{
    return DrvMakeError(code, 3);
}

int peak(const std::vector<uint8_t>& bytes)
{
    int top = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        top = std::max(top, std::abs(int(int16_t(bytes[i] | (bytes[i + 1] << 8)))));
    return top;
}

class TalvosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.load(KORVEL_TALVOS)) << host.error();
        host.settings["audiodevice"] = env.pacedDevice("out");
    }
    void openPlugin()
    {
        ASSERT_EQ(host.init(), API_VERSION);
        ASSERT_EQ(host.open(), 3);
    }
    std::vector<int32_t> completedHandles()
    {
        std::vector<int32_t> out;
        for (const auto& d : host.completions()) {
            EXPECT_EQ(d.nResult, 0);
            out.push_back(d.hCommand);
        }
        return out;
    }

    AlsaTestEnv env;
    PluginHost host;
};

} // namespace

TEST_F(TalvosTest, DescribesItselfAsTheSpeechDevice)
{
    int32_t answer = 0;
    const auto record = host.readInfo(&answer);
    ASSERT_EQ(answer, 640);
    const auto* info = reinterpret_cast<const TDrvInfo*>(record.data());
    EXPECT_EQ(info->nDriverID, 3);
    EXPECT_EQ(info->nCapabilities, CAP_STOPPABLE);
    EXPECT_EQ(info->nManagerFlags, 0);
    ASSERT_EQ(info->nTypes, 1);
    EXPECT_EQ(info->Types[0].nDriverType, DRV_TYPE_DEVICE);
    EXPECT_EQ(info->Types[0].nParam, kDevice);
    EXPECT_STREQ(info->szFriendlyName, "Text to Speech using Talvos");
}

TEST_F(TalvosTest, OpenRefusesWithTheseErrors)
{
    EXPECT_EQ(host.open(), err(DE_NOT_INITIALISED));
    EXPECT_EQ(host.command(kDevice, DT_TEXT, "x"), err(DE_NOT_INITIALISED));
    ASSERT_EQ(host.init(MANAGER_VERSION - 1), API_VERSION);
    EXPECT_EQ(host.open(), err(DE_MANAGER_TOO_OLD));

    // A fresh load, while another plug-in holds device 6.
    ASSERT_TRUE(host.load(KORVEL_TALVOS));
    host.otherClaims = 1;
    ASSERT_EQ(host.init(), API_VERSION);
    EXPECT_EQ(host.init(), 0); // the first callback stays
    EXPECT_EQ(host.open(), err(DE_DEVICE_CLAIMED));
    host.otherClaims = 0;
    EXPECT_EQ(host.open(), 3);
    EXPECT_EQ(host.open(), err(DE_ALREADY_OPEN));
    EXPECT_EQ(host.close(), 3);
    EXPECT_EQ(host.close(), err(DE_NOT_OPEN));
}

TEST_F(TalvosTest, CommandsItDoesNotTake)
{
    ASSERT_EQ(host.init(), API_VERSION);
    EXPECT_EQ(host.command(kDevice, DT_TEXT, "Hello."), err(DE_NOT_OPEN));
    ASSERT_EQ(host.open(), 3);
    const struct {
        int32_t device;
        int32_t type;
        int32_t expected;
    } cases[] = {
        {5, DT_TEXT, 0},  {1, DT_FILE, 0},  {10, DT_XDATA, 0},
        {kDevice, DT_FILE, err(DE_BAD_DATA_TYPE)}, {kDevice, DT_DATA, err(DE_BAD_DATA_TYPE)},
        {kDevice, DT_XDATA, err(DE_BAD_DATA_TYPE)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host.command(c.device, c.type, "Hello."), c.expected) << c.device << " " << c.type;
    EXPECT_EQ(host.errorText(err(DE_BAD_DATA_TYPE)), "[3,11,Talvos.zrd] Command Data Type not supported");
    EXPECT_EQ(host.errorText(DrvMakeError(11, 1)), "");
}

TEST_F(TalvosTest, ATextIsSpokenAndCompletesWithItsHandle)
{
    host.settings["audiodevice"] = env.fileDevice("out");
    openPlugin();
    const int32_t handle = host.command(kDevice, DT_TEXT, "Hello, this is the speech plug-in.");
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(host.waitForCompletions(1));
    EXPECT_EQ(completedHandles(), std::vector<int32_t>{handle});
    const auto sound = AlsaTestEnv::read(env.path("out"));
    EXPECT_GT(sound.size(), 20000u);
    EXPECT_GT(peak(sound), 2000);
    // The command is over: a stop for it finds nothing to stop.
    EXPECT_EQ(host.stop(handle), 0);
}

TEST_F(TalvosTest, ASecondTextPurgesTheFirstAndBothComplete)
{
    openPlugin();
    const int32_t first = host.command(kDevice, DT_TEXT, kLongText);
    ASSERT_GT(first, 0);
    std::this_thread::sleep_for(200ms);
    const int32_t second = host.command(kDevice, DT_TEXT, "Short.");
    ASSERT_GT(second, first);
    ASSERT_TRUE(host.waitForCompletions(3, 5s));
    // The cut-off text, the purge that cut it, then the new text.
    EXPECT_EQ(completedHandles(), (std::vector<int32_t>{first, 0, second}));
}

TEST_F(TalvosTest, StopsNameTheRunningCommandOnly)
{
    openPlugin();
    EXPECT_EQ(host.stop(12345), 0); // nothing is spoken
    const int32_t handle = host.command(kDevice, DT_TEXT, kLongText);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(host.stop(handle + 1), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.stop(handle), 1);
    ASSERT_TRUE(host.waitForCompletions(2, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(completedHandles(), (std::vector<int32_t>{handle, 0}));
    EXPECT_EQ(host.stop(handle), 0);
}

TEST_F(TalvosTest, DriverChangedForTalvosStopsAndRereadsTheSettings)
{
    openPlugin();
    const int32_t handle = host.command(kDevice, DT_TEXT, kLongText);
    ASSERT_GT(handle, 0);
    for (const char* other : {"Sonril", "Talvoss", ""}) {
        EXPECT_EQ(host.broadcast("driverchanged", {{"", {other, {}}}}), 0);
        EXPECT_EQ(host.broadcast("volumechange", {{"", {"Talvos", {}}}}), 0);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(host.completions().empty()) << "a broadcast for another driver stopped the speech";
    EXPECT_EQ(host.broadcast("DriverChanged", {{"", {"talvos", {}}}}), 0);
    ASSERT_TRUE(host.waitForCompletions(2, 2s));
    EXPECT_EQ(completedHandles(), (std::vector<int32_t>{handle, 0}));
}

TEST_F(TalvosTest, VolumeAndRateApplyOnlyWithinTheirRanges)
{
    host.settings["audiodevice"] = env.fileDevice("out");
    const struct {
        const char* volume;
        const char* rate;
        bool silent;
    } cases[] = {
        {"0", "0", true},     // muted
        {"101", "0", false},  // out of range: the full default stays
        {"100", "-11", false},
    };
    std::vector<size_t> lengths;
    for (const auto& c : cases) {
        host.settings["volume"] = c.volume;
        host.settings["rate"] = c.rate;
        openPlugin();
        ASSERT_GT(host.command(kDevice, DT_TEXT, "Volume and rate."), 0);
        ASSERT_TRUE(host.waitForCompletions(1));
        const auto sound = AlsaTestEnv::read(env.path("out"));
        EXPECT_EQ(peak(sound) < 100, c.silent) << c.volume << " " << c.rate << " peak " << peak(sound);
        lengths.push_back(sound.size());
        ASSERT_EQ(host.close(), 3);
        ASSERT_TRUE(host.load(KORVEL_TALVOS));
        host.clearCompletions();
    }
    // Rate -11 is out of range, so the text is as long as at rate 0.
    EXPECT_EQ(lengths[1], lengths[2]);

    host.settings["volume"] = "100";
    host.settings["rate"] = "10";
    openPlugin();
    ASSERT_GT(host.command(kDevice, DT_TEXT, "Volume and rate."), 0);
    ASSERT_TRUE(host.waitForCompletions(1));
    EXPECT_LT(AlsaTestEnv::read(env.path("out")).size(), lengths[1] * 2 / 3);
}

TEST_F(TalvosTest, VoicesAreChosenByTheirWholeOrPartOfTheirName)
{
    host.settings["audiodevice"] = env.fileDevice("out");
    ASSERT_EQ(host.init(), API_VERSION);
    const auto speakWith = [&](const char* voice, const char* whole) {
        host.settings["voice"] = voice;
        host.settings["voicematch"] = whole;
        host.clearCompletions();
        EXPECT_EQ(host.open(), 3);
        EXPECT_GT(host.command(kDevice, DT_TEXT, "\xC3\x84\xC3\x96\xC3\x9C \xC3\xA4\xC3\xB6\xC3\xBC \xC3\x9F"), 0);
        EXPECT_TRUE(host.waitForCompletions(1));
        EXPECT_EQ(host.close(), 3);
        return AlsaTestEnv::read(env.path("out"));
    };
    // The umlauts take the English voice much longer to say (it names
    // them) than the German one, so the length tells the voices apart.
    const double standard = double(speakWith("", "True").size());
    const double german = double(speakWith("German", "True").size());
    ASSERT_GT(standard, german * 1.4);
    const struct {
        const char* voice;
        const char* whole;
        bool isGerman;
    } cases[] = {
        {"gERMAN", "True", true},
        {"Germ", "True", false}, // no whole name: the voice in use stays
        {"germ", "False", true},
        {"no such voice", "False", false},
    };
    for (const auto& c : cases) {
        const double length = double(speakWith(c.voice, c.whole).size());
        EXPECT_EQ(std::abs(length - german) < std::abs(length - standard), c.isGerman)
            << c.voice << " " << c.whole << ": " << length << " bytes; German " << german << ", standard " << standard;
    }
}

TEST_F(TalvosTest, TheInitTextNeverCompletesACommand)
{
    host.settings["init"] = "True";
    openPlugin();
    const int32_t handle = host.command(kDevice, DT_TEXT, "Right after the start.");
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(host.waitForCompletions(1, 5s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(completedHandles(), std::vector<int32_t>{handle});
}

TEST_F(TalvosTest, CloseCutsOffTheSpeechAndNothingCompletesAfterIt)
{
    openPlugin();
    ASSERT_GT(host.command(kDevice, DT_TEXT, kLongText), 0);
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.close(), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    const size_t seen = host.completions().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host.completions().size(), seen);
    EXPECT_EQ(host.command(kDevice, DT_TEXT, "x"), err(DE_NOT_OPEN));
}

TEST_F(TalvosTest, EveryTextOfABurstCompletesExactlyOnce)
{
    host.settings["audiodevice"] = env.fileDevice("out");
    host.completionDelay = 3ms;
    openPlugin();
    // Forty texts as fast as the host can send them, to a host that is slow
    // to take in completions; a few are waited for, as blocking commands
    // are. Each text but the waited ones is cut off by the next, which adds
    // a purge, so twenty texts in a row are more than the ring has slots.
    std::vector<int32_t> handles;
    for (int i = 0; i < 40; ++i) {
        const int32_t handle = host.command(kDevice, DT_TEXT, "Text number " + std::to_string(i) + ".");
        ASSERT_GT(handle, 0) << i;
        handles.push_back(handle);
        if (i == 19 || i == 25 || i == 39) {
            const auto done = [&] {
                for (const auto& d : host.completions())
                    if (d.hCommand == handle)
                        return true;
                return false;
            };
            for (int waited = 0; waited < 500 && !done(); ++waited)
                std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(done()) << "the waited text " << i << " never completed";
        }
    }
    std::map<int32_t, int> seen;
    for (int waited = 0; waited < 500 && seen.size() < handles.size(); ++waited) {
        std::this_thread::sleep_for(10ms);
        seen.clear();
        for (const auto& d : host.completions())
            if (d.hCommand != 0)
                ++seen[d.hCommand];
    }
    std::this_thread::sleep_for(100ms);
    seen.clear();
    for (const auto& d : host.completions()) {
        EXPECT_EQ(d.nResult, 0);
        if (d.hCommand != 0)
            ++seen[d.hCommand];
    }
    for (const int32_t handle : handles)
        EXPECT_EQ(seen[handle], 1) << "handle " << handle;
    EXPECT_EQ(seen.size(), handles.size());
}

TEST_F(TalvosTest, ASoundDeviceThatCannotBeOpenedFailsTheTextAtItsCompletion)
{
    for (const char* device : {"no_such_device", "hw:9,9"}) {
        host.settings["audiodevice"] = device;
        ASSERT_TRUE(host.load(KORVEL_TALVOS));
        host.clearCalls();
        host.clearCompletions();
        openPlugin();
        // The device is opened where the text is spoken, not in the call.
        const int32_t handle = host.command(kDevice, DT_TEXT, "Nobody hears this.");
        ASSERT_GT(handle, 0) << device;
        ASSERT_TRUE(host.waitForCompletions(1, 5s)) << device;
        EXPECT_EQ(host.completions()[0].hCommand, handle);
        EXPECT_EQ(host.completions()[0].nResult, err(101));
        ASSERT_TRUE(host.waitForCalls(MGR_SEND_COMMAND, 1));
        const auto lines = host.calls(MGR_SEND_COMMAND);
        ASSERT_EQ(lines.size(), 1u) << device;
        EXPECT_EQ(lines[0].texts[0].rfind("<action>writetostatus</action><data>Talvos: cannot open ", 0), 0u)
            << lines[0].texts[0];
        EXPECT_NE(lines[0].texts[0].find(device), std::string::npos);
        EXPECT_EQ(host.stop(handle), 0);
        EXPECT_EQ(host.close(), 3);
    }
}


TEST_F(TalvosTest, ADeviceThatStopsTakingSoundNeverHoldsTheCallerAndFailsTheText)
{
    // A pipe whose reader stops after 20,000 bytes (every write then blocks),
    // and a card whose clock stops after half a second without an error.
    korvel::test::StalledPipe pipe(env.path("pipe"), 20000);
    const struct {
        const char* name;
        std::string device;
        bool holdsCalls; // the device holds the thread in a call
    } cases[] = {{"pipe", pipe.device(), true}, {"clock", env.stoppingDevice("out", 500), false}};
    for (const auto& c : cases) {
        host.settings["audiodevice"] = c.device;
        ASSERT_TRUE(host.load(KORVEL_TALVOS));
        host.clearCalls();
        host.clearCompletions();
        openPlugin();

        // A text that the device stops taking fails in bounded time, with
        // the reason in a status line.
        const auto start = std::chrono::steady_clock::now();
        const int32_t first = host.command(kDevice, DT_TEXT, kLongText);
        ASSERT_GT(first, 0) << c.name;
        ASSERT_TRUE(host.waitForCompletions(1, 8s)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 7s) << c.name;
        EXPECT_EQ(host.completions()[0].hCommand, first);
        EXPECT_EQ(host.completions()[0].nResult, err(101)) << c.name;
        ASSERT_TRUE(host.waitForCalls(MGR_SEND_COMMAND, 1)) << c.name;
        EXPECT_NE(host.calls(MGR_SEND_COMMAND)[0].texts[0].find("Talvos: no progress on "), std::string::npos)
            << host.calls(MGR_SEND_COMMAND)[0].texts[0];

        if (c.holdsCalls) {
            // The pipe holds the thread of the failed text in its write:
            // while it does, every new text fails at once, with a line that
            // says why, and no thread is started for it.
            host.clearCompletions();
            const int32_t second = host.command(kDevice, DT_TEXT, kLongText);
            ASSERT_TRUE(host.waitForCompletions(1, 1s)) << c.name;
            const int32_t third = host.command(kDevice, DT_TEXT, kLongText);
            ASSERT_TRUE(host.waitForCompletions(2, 1s)) << c.name;
            ASSERT_EQ(host.completions().size(), 2u);
            for (size_t k = 0; k < 2; ++k) {
                EXPECT_EQ(host.completions()[k].hCommand, k == 0 ? second : third) << c.name;
                EXPECT_EQ(host.completions()[k].nResult, err(101)) << c.name;
            }
            ASSERT_TRUE(host.waitForCalls(MGR_SEND_COMMAND, 3)) << c.name;
            EXPECT_NE(host.calls(MGR_SEND_COMMAND)[2].texts[0].find(" is stuck in an earlier call"), std::string::npos)
                << host.calls(MGR_SEND_COMMAND)[2].texts[0];
            EXPECT_LT(timed([&] { EXPECT_EQ(host.close(), 3); }), 250ms) << c.name;
            continue;
        }
        // While the device holds the next text: a new text, a stop and the
        // close each return at once, and every text completes.
        host.clearCompletions();
        const int32_t second = host.command(kDevice, DT_TEXT, kLongText);
        ASSERT_GT(second, 0);
        std::this_thread::sleep_for(300ms);
        int32_t third = 0;
        EXPECT_LT(timed([&] { third = host.command(kDevice, DT_TEXT, kLongText); }), 250ms) << c.name;
        ASSERT_GT(third, second);
        EXPECT_LT(timed([&] { EXPECT_EQ(host.stop(third), 1); }), 250ms) << c.name;
        ASSERT_TRUE(host.waitForCompletions(4, 2s)) << c.name;
        EXPECT_EQ(completedHandles(), (std::vector<int32_t>{second, 0, third, 0})) << c.name;
        EXPECT_LT(timed([&] { EXPECT_EQ(host.close(), 3); }), 250ms) << c.name;
    }
}

TEST_F(TalvosTest, TextsThatCutEachOtherOffStillFailOnADeviceThatTakesNoSound)
{
    // A pipe whose reader takes nothing: the first write fills it and holds
    // the device's thread for good. Each text is cut off by the next one a
    // quarter of a second later, long before any single text could count
    // as stalled; the device's time without progress must add up over them.
    korvel::test::StalledPipe pipe(env.path("pipe"), 0);
    host.settings["audiodevice"] = pipe.device();
    openPlugin();
    const auto statusSays = [&](const std::string& words) {
        for (const auto& call : host.calls(MGR_SEND_COMMAND))
            if (!call.texts.empty() && call.texts[0].find(words) != std::string::npos)
                return true;
        return false;
    };
    const auto failed = [&] {
        for (const auto& d : host.completions())
            if (d.nResult == err(101))
                return true;
        return false;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!(failed() && statusSays(" is stuck in an earlier call"))
           && std::chrono::steady_clock::now() - start < 20s) {
        EXPECT_LT(timed([&] { EXPECT_GT(host.command(kDevice, DT_TEXT, kLongText), 0); }), 250ms);
        std::this_thread::sleep_for(250ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("[ figures ] texts failed and the device was called stuck after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // (A text that ends while no other waits leaves the held write behind
    // at once; otherwise a text fails with "no progress" first.)
    EXPECT_TRUE(failed());
    EXPECT_TRUE(statusSays("Talvos: device " + pipe.device() + " is stuck in an earlier call"));
    EXPECT_LT(timed([&] { EXPECT_EQ(host.close(), 3); }), 250ms);
}

TEST_F(TalvosTest, ASlowDeviceOpenHoldsOnlyTheSpeakingThread)
{
    host.settings["audiodevice"] = env.slowDevice("out", 1500);
    openPlugin();
    int32_t first = 0;
    EXPECT_LT(timed([&] { first = host.command(kDevice, DT_TEXT, kLongText); }), 250ms);
    ASSERT_GT(first, 0);
    // A stop while the device opens cuts the text off at once.
    EXPECT_LT(timed([&] { EXPECT_EQ(host.stop(first), 1); }), 250ms);
    ASSERT_TRUE(host.waitForCompletions(2, 1s));
    EXPECT_EQ(completedHandles(), (std::vector<int32_t>{first, 0}));
    // A later text waits for its device and is spoken.
    const int32_t second = host.command(kDevice, DT_TEXT, "Late but heard.");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(host.waitForCompletions(3, 8s));
    EXPECT_EQ(completedHandles().back(), second);
    EXPECT_GT(AlsaTestEnv::read(env.path("out")).size(), 10000u);
    EXPECT_LT(timed([&] { EXPECT_EQ(host.close(), 3); }), 250ms);
}

TEST_F(TalvosTest, ASoundDeviceThatFailsMidTextCompletesItAsFailed)
{
    // The card goes away after a tenth of a second of sound.
    host.settings["audiodevice"] = env.failingDevice("out", 2205);
    openPlugin();
    const int32_t handle = host.command(kDevice, DT_TEXT, kLongText);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(host.waitForCompletions(1, 5s));
    ASSERT_EQ(host.completions().size(), 1u);
    EXPECT_EQ(host.completions()[0].hCommand, handle);
    EXPECT_EQ(host.completions()[0].nResult, err(101));
    // The status line follows the completion.
    ASSERT_TRUE(host.waitForCalls(MGR_SEND_COMMAND, 1));
    const auto lines = host.calls(MGR_SEND_COMMAND);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].texts[0].find("Input/output error"), std::string::npos) << lines[0].texts[0];
    EXPECT_EQ(host.stop(handle), 0);
    // The next text opens the device afresh.
    ASSERT_GT(host.command(kDevice, DT_TEXT, "Again."), 0);
    ASSERT_TRUE(host.waitForCompletions(2, 5s));
}

// Under the address sanitizer, freed memory goes back to use at once rather
// than into its quarantine, so that resident memory shows what stays.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=0";
}

namespace {

// Threads and resident kilobytes of this process.
std::pair<int, long> threadsAndMemory()
{
    std::ifstream in("/proc/self/status");
    std::pair<int, long> out{-1, -1};
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Threads:", 0) == 0)
            out.first = std::stoi(line.substr(8));
        else if (line.rfind("VmRSS:", 0) == 0)
            out.second = std::stol(line.substr(6));
    }
    return out;
}

} // namespace

TEST_F(TalvosTest, ReloadsLeaveNoThreadOrMemoryBehind)
{
    // What a restart of the program does to the plug-in: close, unload, load
    // and open again, with a text spoken each time.
    host.settings["audiodevice"] = env.fileDevice("out");
    std::pair<int, long> early{};
    for (int round = 1; round <= 30; ++round) {
        ASSERT_TRUE(host.load(KORVEL_TALVOS));
        host.clearCompletions();
        openPlugin();
        ASSERT_GT(host.command(kDevice, DT_TEXT, "Round."), 0);
        ASSERT_TRUE(host.waitForCompletions(1));
        ASSERT_EQ(host.close(), 3);
        host.unload();
        if (round == 5)
            early = threadsAndMemory();
    }
    const auto late = threadsAndMemory();
    std::printf("[ figures ] after 5 and 30 reloads: threads %d -> %d, memory %ld -> %ld kB\n", early.first,
                late.first, early.second, late.second);
    EXPECT_LE(late.first, early.first) << "a reload leaves a thread behind";
    EXPECT_LT(late.second - early.second, 5000) << "25 reloads kept " << (late.second - early.second) << " kB";
}
