// The wave sound plug-in through the test host, playing into the test
// devices.
#include "audio/alsatestenv.h"
#include "audio/wavebytes.h"
#include "tests/plugins/pluginhost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

using korvel::test::AlsaTestEnv;
using korvel::test::PluginHost;
using korvel::test::timed;
using korvel::test::WaveBytes;
using namespace std::chrono_literals;

namespace {

// The plug-in's own device number: it stands in the first type record of its description, and
// commands for other numbers, such as 2 and 6, are answered with 0.
constexpr int32_t kDevice = 1;

// Builds the expected error with driver number 1 packed in, so a plain code such as 101 compares
// equal to what the plug-in answers.
int32_t err(int32_t code)
{
    return DrvMakeError(code, 1);
}

// Makes a square wave of 16-bit samples, 25 at +level and then 25 at -level, so count samples give
// twice as many bytes. The first sample is +level, which the volume test relies on when it reads
// the level back.
std::vector<uint8_t> samples16(size_t count, int16_t level = 12000)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        const int16_t v = int16_t((i % 50 < 25) ? level : -level);
        WaveBytes::add16(out, uint16_t(v));
    }
    return out;
}

// Replaces what the file held before, so tests can reuse one name. The stream is a temporary that
// closes at the end of the statement, so the bytes are in the file before a plug-in opens it. The
// folder must exist already.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Loads a fresh plug-in for each test, with its runtime and temporary folders pointed into the
// test's own folder. A test first adjusts host.settings, then calls openPlugin, then sends
// commands and compares the completions, the status lines and the bytes that reached the device
// "out".
class SonrilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lock file and the temporary sound of this test, nobody else's.
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            // The old value is copied into a string before setenv, which may invalidate the
            // pointer from getenv. An unset variable is kept as nullopt, apart from an empty one,
            // so that TearDown can unset it again.
            const char* old = getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, env.dir().c_str(), 1);
        }
        // Loaded after the variables are set, so the plug-in cannot see the user's real folders. A
        // failure here is fatal in SetUp, so the test body is skipped.
        ASSERT_TRUE(host.load(KORVEL_SONRIL)) << host.error();
        host.settings["audiodevice"] = env.fileDevice("out");
    }
    // Init has to come before open, and a successful open answers the driver number, 1. Settings
    // count at the time of the open, so a test changes them before this call. A failed assertion
    // leaves this helper but not the calling test.
    void openPlugin()
    {
        ASSERT_EQ(host.init(), API_VERSION);
        ASSERT_EQ(host.open(), 1);
    }
    // Plays a file and waits for its completion; the completion's result.
    int32_t playToEnd(const std::string& path, PluginHost::Data data = {})
    {
        // Counted before the command, because a short sound may complete before the command has
        // returned its handle.
        const size_t before = host.completions().size();
        const int32_t handle = host.command(kDevice, DT_FILE, path, std::move(data));
        // An error, or 0 for a command not taken, starts no playback. It is returned as it is,
        // since waiting for a completion would run into the timeout.
        if (handle <= 0)
            return handle;
        if (!host.waitForCompletions(before + 1))
            return -1;
        // Takes the newest completion as the one of this sound; the handle check catches a
        // completion of some other command that slipped in.
        const auto done = host.completions().back();
        EXPECT_EQ(done.hCommand, handle);
        return done.nResult;
    }
    // Writes the bytes under the test's folder and returns the full path; a second call with the
    // same name replaces the first file.
    std::string wave(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = env.path(name);
        writeFile(path, bytes);
        return path;
    }
    // The text is the same for each call, so differences in the answers come from the parsed
    // values in d.
    int32_t data(PluginHost::Data d) { return host.command(kDevice, DT_DATA, "<data/>", std::move(d)); }

    void TearDown() override
    {
        // The plug-in goes first, so that it is no longer running when the environment changes
        // back under it.
        host.unload();
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Declared before the host and therefore destroyed after it: the folder and the test devices
    // outlast the plug-in that uses them.
    AlsaTestEnv env;
    PluginHost host;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace

// Neither init nor open is called here: the description has to be available from a plug-in that is
// merely loaded.
TEST_F(SonrilTest, DescribesItselfAsTheSoundDevice)
{
    int32_t answer = 0;
    const auto record = host.readInfo(&answer);
    ASSERT_EQ(answer, 640);
    const auto* info = reinterpret_cast<const TDrvInfo*>(record.data());
    EXPECT_EQ(info->nDriverID, 1);
    EXPECT_EQ(info->nCapabilities, CAP_STOPPABLE);
    EXPECT_EQ(info->nManagerFlags, 0);
    EXPECT_EQ(info->Types[0].nParam, kDevice);
    EXPECT_STREQ(info->szFriendlyName, "Sound output via Sonril");
}

TEST_F(SonrilTest, OpenAsksForTheSoundFolder)
{
    openPlugin();
    const auto requests = host.calls(MGR_SEND_TYPED_COMMAND);
    ASSERT_EQ(requests.size(), 1u);
    // The number 2209 marks the request. The answer comes back later as a data command whose
    // "sendid" carries the same number, as the test of the sound folder shows.
    EXPECT_EQ(requests[0].texts,
              (std::vector<std::string>{"internal", "2209", "<action>getpath</action><type>soundpath</type>"}));
    // The refused second open must leave the plug-in open, or the first close below would not
    // succeed.
    EXPECT_EQ(host.open(), err(DE_ALREADY_OPEN));
    EXPECT_EQ(host.close(), 1);
    EXPECT_EQ(host.close(), err(DE_NOT_OPEN));
}

TEST_F(SonrilTest, OpenFailsWithTheseErrors)
{
    EXPECT_EQ(host.open(), err(DE_NOT_INITIALISED));
    ASSERT_EQ(host.init(), API_VERSION);
    // Each case changes one setting or claims the device for another plug-in. The buffer size
    // 16383 is refused with 101, while 16384 appears with the claim error instead.
    const struct {
        const char* setting;
        const char* value;
        int32_t others;
        int32_t expected;
    } cases[] = {
        {"bufsize", "16383", 0, err(101)},
        {"audiodevice", "no_such_device", 0, err(100)},
        {"audiodevice", "hw:9,9", 0, err(100)},
        {"bufsize", "16384", 1, err(DE_DEVICE_CLAIMED)},
    };
    for (const auto& c : cases) {
        // A local copy that hides the fixture's member of the same name, which holds environment
        // variables. Restoring it after each case keeps one bad setting from causing the next
        // case's error.
        const auto saved = host.settings;
        host.settings[c.setting] = c.value;
        host.otherClaims = c.others;
        EXPECT_EQ(host.open(), c.expected) << c.setting << "=" << c.value;
        host.settings = saved;
        host.otherClaims = 0;
    }
    EXPECT_EQ(host.errorText(err(101)), "[1,101,Sonril.zrd] Incorrect buffer size");
    EXPECT_EQ(host.open(), 1); // nothing was left half open
}

TEST_F(SonrilTest, PlaysTheBytesOfTheDataChunk)
{
    openPlugin();
    // The sizes are chosen to end buffers in awkward places. The last case has frames of 6 bytes:
    // a buffer of 16384 bytes, for example, would hold 2730 frames and 4 bytes of the next.
    const struct {
        const char* name;
        uint16_t tag;
        uint16_t channels;
        uint16_t bits;
        size_t bytes;
    } cases[] = {
        {"short s16", 1, 1, 16, 2000},        // less than one buffer
        {"long s16 stereo", 1, 2, 16, 100000}, // many buffers
        {"u8", 1, 1, 8, 40001},
        {"a-law", 6, 1, 8, 30000},
        {"s24 stereo", 1, 2, 24, 16386 * 3}, // buffers split frames
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pcm(c.bytes);
        // The i / 7 term keeps the pattern from repeating every 256 bytes: bytes 0 and 256 would
        // both be 0 without it, but byte 256 is 36 with it. A lost, doubled or swapped buffer
        // therefore shows in the comparison.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = uint8_t(i * 31 + i / 7);
        const auto path = wave("in.wav", WaveBytes().format(c.tag, c.channels, 22050, c.bits).data(pcm).bytes());
        ASSERT_EQ(playToEnd(path), 0) << c.name;
        // Compares the raw bytes, so header bytes, padding or a conversion of the A-law data would
        // fail. The output must hold this case's sound alone, without the one before.
        EXPECT_EQ(AlsaTestEnv::read(env.path("out")), pcm) << c.name;
    }
}

TEST_F(SonrilTest, VolumeByCommandAndBroadcastAppliesAtTheNextPlayback)
{
    openPlugin();
    const auto path = wave("in.wav", WaveBytes().format(1, 1, 8000, 16).data(samples16(1000, 10000)).bytes());
    // Reads the first sample, low byte first. The wave starts at +10000, so a volume of 50 must
    // give 5000 and one of 20 must give 2000; -1 means that nothing was written.
    const auto levelOfOutput = [&] {
        const auto out = AlsaTestEnv::read(env.path("out"));
        return out.size() >= 2 ? int(int16_t(out[0] | (out[1] << 8))) : -1;
    };
    // The steps build on each other: a refused or out-of-range value must leave the level of the
    // step before, so their order matters.
    const struct {
        bool broadcast;
        const char* value;
        int32_t answer; // > 0: a handle that completes at once
        int level;
    } steps[] = {
        {false, "50", 1, 5000},
        {false, "-1", 1, 5000}, // the device keeps the level it had
        {false, "101", err(DE_BAD_PARAMETER), 5000},
        {false, nullptr, err(DE_BAD_PARAMETER), 5000}, // no value reads as 999
        {true, "101", 0, 5000},
        {true, "20", 0, 2000},
        {false, "100", 1, 10000},
    };
    for (const auto& s : steps) {
        PluginHost::Data d = {{"type", {"volumechange", {}}}};
        // A null value leaves the key out altogether, which is a different case from an empty
        // value.
        if (s.value)
            d["value"] = {s.value, {}};
        // Taken anew in each round, because the playback at the end of a round adds a completion
        // of its own.
        const size_t before = host.completions().size();
        if (s.broadcast) {
            EXPECT_EQ(host.broadcast("VolumeChange", d), 0);
        } else if (s.answer > 0) {
            const int32_t handle = data(d);
            EXPECT_GT(handle, 0) << s.value;
            // No wait here: the completion of a volume command must already have arrived when the
            // command returns.
            ASSERT_EQ(host.completions().size(), before + 1);
            EXPECT_EQ(host.completions().back().hCommand, handle);
        } else {
            EXPECT_EQ(data(d), s.answer) << (s.value ? s.value : "none");
        }
        ASSERT_EQ(playToEnd(path), 0);
        EXPECT_EQ(levelOfOutput(), s.level) << (s.value ? s.value : "none");
    }
}

TEST_F(SonrilTest, TheSoundFolderAnswerAndRelativePaths)
{
    openPlugin();
    ASSERT_EQ(mkdir(env.path("sounds").c_str(), 0700), 0);
    const auto pcm = samples16(300);
    writeFile(env.path("sounds/bell.wav"), WaveBytes().format(1, 1, 8000, 16).data(pcm).bytes());
    const PluginHost::Data relative = {{"file", {"", {{"type", "relative"}}}}};

    // Order matters: the last entry is the one that sets the folder for the playbacks below, and
    // it is accepted although its type is "other". The entries before it are refused or carry no
    // folder.
    const struct {
        PluginHost::Data data;
        int32_t answer; // 1: completes at once
    } answers[] = {
        {{{"sendid", {"2209", {}}}}, err(DE_BAD_PARAMETER)}, // no value
        {{{"sendid", {"2208", {}}}, {"value", {"x", {}}}}, err(DE_BAD_DATA_TYPE)},
        {{}, err(DE_BAD_DATA_TYPE)},
        {{{"type", {"commandresult", {}}}}, 1},
        {{{"type", {"other", {}}}, {"sendid", {"2209", {}}}, {"value", {env.path("sounds"), {}}}}, 1},
    };
    for (const auto& a : answers) {
        const int32_t got = data(a.data);
        if (a.answer == 1)
            EXPECT_GT(got, 0);
        else
            EXPECT_EQ(got, a.answer);
    }
    // The folder got its final slash; "absolute" in any case is the path as it is.
    EXPECT_EQ(playToEnd("bell.wav", relative), 0);
    EXPECT_EQ(AlsaTestEnv::read(env.path("out")), pcm);
    EXPECT_EQ(playToEnd(env.path("sounds/bell.wav"), {{"file", {"", {{"type", "ABSOLUTE"}}}}}), 0);
    EXPECT_EQ(playToEnd("bell.wav"), err(103)); // no type: the path as it is

    // An empty folder leaves the relative path alone; a too long one is refused.
    ASSERT_GT(data({{"sendid", {"2209", {}}}, {"value", {"", {}}}}), 0);
    EXPECT_EQ(playToEnd(env.path("sounds/bell.wav"), relative), 0);
    // The folder of 200 characters gets a slash, making 201. With a name of 59 the path has 260
    // characters and is refused as too long (106); with 58 it has 259, passes the length check and
    // fails as a missing file (103).
    ASSERT_GT(data({{"sendid", {"2209", {}}}, {"value", {std::string(200, 'd'), {}}}}), 0);
    EXPECT_EQ(playToEnd(std::string(59, 'n'), relative), err(106));
    EXPECT_EQ(playToEnd(std::string(58, 'n'), relative), err(103));
}

TEST_F(SonrilTest, BrokenFilesEndWithTheirErrors)
{
    openPlugin();
    const auto pcm = samples16(4000);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t answer;
        const char* line; // in the status line, or nullptr for none
    } cases[] = {
        {"not a wave", {'h', 'e', 'l', 'l', 'o'}, err(103), nullptr},
        {"no data chunk", WaveBytes().format(1, 1, 8000, 16).bytes(), err(103), nullptr},
        {"empty data", WaveBytes().format(1, 1, 8000, 16).data({}).bytes(), err(103), nullptr},
        {"MS ADPCM", WaveBytes().format(2, 1, 8000, 4).data(pcm).bytes(), err(102), "Microsoft ADPCM, 4 bits"},
        {"IMA ADPCM", WaveBytes().format(0x11, 1, 8000, 4).data(pcm).bytes(), err(102), "IMA ADPCM, 4 bits"},
        {"GSM", WaveBytes().format(0x31, 1, 8000, 0).data(pcm).bytes(), err(102), "GSM 6.10"},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the count of status lines below belongs to this file
        // alone.
        host.clearCalls();
        // These files fail in the command itself, with the error as its answer. No completion
        // follows, which the check after the loop confirms for all of them together.
        EXPECT_EQ(host.command(kDevice, DT_FILE, wave("bad.wav", c.bytes)), c.answer) << c.name;
        const auto lines = host.calls(MGR_SEND_COMMAND);
        if (!c.line) {
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].texts[0].find("Sonril: " + env.path("bad.wav") + " cannot be played: " + c.line),
                  std::string::npos) << lines[0].texts[0];
    }
    EXPECT_EQ(host.command(kDevice, DT_FILE, env.path("missing.wav")), err(103));
    EXPECT_TRUE(host.completions().empty());

    // A data chunk cut short plays what is there and then fails.
    const auto cut = WaveBytes().format(1, 1, 8000, 16).data(pcm, uint32_t(pcm.size() + 5000)).bytes();
    EXPECT_EQ(playToEnd(wave("cut.wav", cut)), err(102));
    EXPECT_EQ(AlsaTestEnv::read(env.path("out")), pcm);
    // Afterwards the plug-in plays again.
    EXPECT_EQ(playToEnd(wave("good.wav", WaveBytes().format(1, 1, 8000, 16).data(pcm).bytes())), 0);
}

TEST_F(SonrilTest, SoundBytesGoThroughAPrivateTemporaryFile)
{
    openPlugin();
    const auto pcm = samples16(3000);
    const auto bytes = WaveBytes().format(1, 1, 8000, 16).data(pcm).bytes();
    // The folder lies under TMPDIR, which SetUp pointed at the test's folder, and its name ends in
    // the effective user number. The test creates it ahead of the plug-in to have a place for the
    // link.
    const std::string folder = env.dir() + "/korvel-" + std::to_string(geteuid());
    const std::string temp = folder + "/_QZR_.WAV";

    // A link planted where the file goes is replaced, not followed.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    writeFile(env.path("victim"), {'k', 'e', 'e', 'p'});
    ASSERT_EQ(symlink(env.path("victim").c_str(), temp.c_str()), 0);

    const int32_t handle = host.mimeCommand(kDevice, bytes);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(host.waitForCompletions(1));
    EXPECT_EQ(host.completions()[0].nResult, 0);
    EXPECT_EQ(AlsaTestEnv::read(env.path("out")), pcm);
    EXPECT_EQ(AlsaTestEnv::read(env.path("victim")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    struct stat st{};
    // lstat looks at the entry itself, so a leftover link would count too. With no wait in
    // between, the file has to be gone by the time the completion arrives.
    EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the temporary file outlived its playback";

    // Bytes that are no wave: error 103, and the next sound still plays.
    EXPECT_EQ(host.mimeCommand(kDevice, {'n', 'o'}), err(103));
    // Refused bytes leave their file behind, which gives the chance to check its mode: readable
    // and writable by the owner alone. The next sound must replace it and remove it at its end.
    ASSERT_EQ(lstat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_GT(host.mimeCommand(kDevice, bytes), 0);
    ASSERT_TRUE(host.waitForCompletions(2));
    EXPECT_NE(lstat(temp.c_str(), &st), 0);
}

TEST_F(SonrilTest, ALockHeldByAnotherProcessRefusesPlayback)
{
    openPlugin();
    const auto path = wave("in.wav", WaveBytes().format(1, 1, 8000, 16).data(samples16(100)).bytes());
    // The child writes one byte once it has the lock, so the parent does not send its command too
    // early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens the file itself, because flock belongs to the open file and a descriptor
        // inherited through fork would share the parent's lock. There is no O_CREAT, so the file
        // must exist once the plug-in is open.
        const int fd = open((env.dir() + "/QZR_WAVE_MTX").c_str(), O_RDWR);
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        // Holds the lock until the parent kills the child. Should pause return, _exit ends the
        // child without running the rest of the test a second time.
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.command(kDevice, DT_FILE, path), err(DE_DEVICE_IN_USE));
    // The lower bound shows that the command waits a while for the lock before it gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 95ms);
    kill(child, SIGKILL);
    // Reaping the child makes sure that it has ended and its lock is released before the next
    // playback.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(playToEnd(path), 0);
}

TEST_F(SonrilTest, ANewSoundOrAStopEndsThePlayingOne)
{
    // A paced device takes sound at its real speed: 32000 samples at 16000 Hz last two seconds, so
    // the first sound is still playing after the pause of 100 ms.
    host.settings["audiodevice"] = env.pacedDevice("out");
    openPlugin();
    const auto path = wave("long.wav", WaveBytes().format(1, 1, 16000, 16).data(samples16(32000)).bytes());
    const int32_t first = host.command(kDevice, DT_FILE, path);
    ASSERT_GT(first, 0);
    std::this_thread::sleep_for(100ms);
    const int32_t second = host.command(kDevice, DT_FILE, path);
    ASSERT_GT(second, first);
    // The first playback reported its end before the second began.
    ASSERT_EQ(host.completions().size(), 1u);
    EXPECT_EQ(host.completions()[0].hCommand, first);
    // A sound that is cut off counts as done, with result 0, not as failed.
    EXPECT_EQ(host.completions()[0].nResult, 0);

    EXPECT_EQ(host.stop(first), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.stop(second), 1);
    // The second sound would run for about two seconds, so less than one second means that the
    // stop did not wait for its end. Its completion must be there when the stop returns.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_EQ(host.completions().size(), 2u);
    EXPECT_EQ(host.completions()[1].hCommand, second);
    EXPECT_EQ(host.stop(second), 0);
    EXPECT_EQ(host.close(), 1);
}

TEST_F(SonrilTest, CommandsItDoesNotTake)
{
    // The state is checked before the file: x.wav does not exist, yet the answers here and after
    // the close name the state and not the missing file.
    EXPECT_EQ(host.command(kDevice, DT_FILE, "x.wav"), 0 + err(DE_NOT_INITIALISED));
    openPlugin();
    EXPECT_EQ(host.command(2, DT_FILE, "x.wav"), 0);
    EXPECT_EQ(host.command(6, DT_TEXT, "hello"), 0);
    EXPECT_EQ(host.command(kDevice, DT_TEXT, "hello"), err(DE_BAD_DATA_TYPE));
    EXPECT_EQ(host.command(kDevice, DT_XDATA, "<xdata/>"), err(DE_BAD_DATA_TYPE));
    ASSERT_EQ(host.close(), 1);
    EXPECT_EQ(host.command(kDevice, DT_FILE, "x.wav"), err(DE_NOT_OPEN));
}

TEST_F(SonrilTest, AStopOfAPlaybackThatHasJustEndedFindsNothing)
{
    openPlugin();
    // One frame: the playback ends while the command is still returning.
    const auto path = wave("one.wav", WaveBytes().format(1, 1, 8000, 16).data(samples16(1)).bytes());
    // The end of the playback races with the return of the command, so one pass would prove
    // little. The sound is one sample long, and 200 rounds give the race many chances to go wrong.
    for (int i = 0; i < 200; ++i) {
        const size_t before = host.completions().size();
        const int32_t handle = host.command(kDevice, DT_FILE, path);
        ASSERT_GT(handle, 0);
        ASSERT_TRUE(host.waitForCompletions(before + 1));
        ASSERT_EQ(host.stop(handle), 0) << "play " << i << ": the ended playback stayed the running command";
    }
}

TEST_F(SonrilTest, ADeviceThatAnotherProgramHoldsFailsThePlayNotTheOpen)
{
    host.settings["audiodevice"] = env.exclusiveDevice("card");
    const int holder = open(env.path("card").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    // The lock belongs to this descriptor, so it conflicts with the device's own one even within
    // the same process. It is taken before openPlugin to show that the open succeeds while the
    // device is held.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    openPlugin();
    const auto path = wave("in.wav", WaveBytes().format(1, 1, 8000, 16).data(samples16(400)).bytes());
    EXPECT_EQ(host.command(kDevice, DT_FILE, path), err(102));
    // The text ends with the error number of the failed device call, which is -16 for EBUSY on
    // Linux.
    EXPECT_EQ(host.errorText(err(102)), "[1,102,Sonril.zrd] Error during wave output: " + std::to_string(-EBUSY));
    const auto lines = host.calls(MGR_SEND_COMMAND);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].texts[0].find("Sonril: cannot open"), std::string::npos) << lines[0].texts[0];
    EXPECT_NE(lines[0].texts[0].find("busy"), std::string::npos) << lines[0].texts[0];
    // Once the other program lets go, the sound plays.
    close(holder);
    EXPECT_EQ(playToEnd(path), 0);
}

TEST_F(SonrilTest, ADeviceThatFailsMidPlaybackCompletesItAsFailed)
{
    // The device fails after 1000, well before the 8000 samples of the file are through, so the
    // error falls into a running playback.
    host.settings["audiodevice"] = env.failingDevice("out", 1000);
    openPlugin();
    const auto path = wave("in.wav", WaveBytes().format(1, 1, 8000, 16).data(samples16(8000)).bytes());
    EXPECT_EQ(playToEnd(path), err(102));
    // The status line follows the completion.
    ASSERT_TRUE(host.waitForCalls(MGR_SEND_COMMAND, 1));
    const auto lines = host.calls(MGR_SEND_COMMAND);
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 finds a match at the very start or nowhere, so this checks how the
    // line begins.
    EXPECT_EQ(lines[0].texts[0].rfind("<action>writetostatus</action><data>Sonril: write failed on ", 0), 0u)
        << lines[0].texts[0];
    EXPECT_NE(lines[0].texts[0].find("Input/output error"), std::string::npos) << lines[0].texts[0];
    EXPECT_EQ(host.stop(host.completions().back().hCommand), 0);
}


TEST_F(SonrilTest, ADeviceThatStopsTakingSoundNeverHoldsTheCallerAndFailsThePlayback)
{
    // A pipe whose reader stops after 20,000 bytes (every write then blocks),
    // and a card whose clock stops after half a second without an error.
    korvel::test::StalledPipe pipe(env.path("pipe"), 20000);
    // 128000 samples at 16000 Hz last eight seconds, longer than the seven allowed below, so a
    // sound played at its real speed cannot pass by simply ending. As bytes they are 256000, far
    // more than the pipe's reader takes.
    const auto path = wave("long.wav", WaveBytes().format(1, 1, 16000, 16).data(samples16(128000)).bytes());
    const struct {
        const char* name;
        std::string device;
        bool holdsCalls; // the device holds the thread in a call
    } cases[] = {{"pipe", pipe.device(), true}, {"clock", env.stoppingDevice("out", 500), false}};
    for (const auto& c : cases) {
        host.settings["audiodevice"] = c.device;
        // Each case gets a newly loaded plug-in, so the thread held by the pipe does not count
        // against the second device. The host keeps its records over a load, hence the two clears.
        ASSERT_TRUE(host.load(KORVEL_SONRIL));
        host.clearCalls();
        host.clearCompletions();
        openPlugin();

        // The playback fails in bounded time, with the reason in a status line.
        const auto start = std::chrono::steady_clock::now();
        int32_t first = 0;
        EXPECT_LT(timed([&] { first = host.command(kDevice, DT_FILE, path); }), 250ms) << c.name;
        ASSERT_GT(first, 0) << c.name;
        ASSERT_TRUE(host.waitForCompletions(1, 8s)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 7s) << c.name;
        EXPECT_EQ(host.completions()[0].hCommand, first);
        EXPECT_EQ(host.completions()[0].nResult, err(102)) << c.name;
        ASSERT_TRUE(host.waitForCalls(MGR_SEND_COMMAND, 1)) << c.name;
        EXPECT_NE(host.calls(MGR_SEND_COMMAND)[0].texts[0].find("Sonril: no progress on "), std::string::npos)
            << host.calls(MGR_SEND_COMMAND)[0].texts[0];

        if (c.holdsCalls) {
            // The pipe holds the thread of the failed sound in its write:
            // while it does, every new sound fails at once, with a line that
            // says why, and no thread is started for it.
            for (int k = 0; k < 3; ++k)
                EXPECT_LT(timed([&] { EXPECT_EQ(host.command(kDevice, DT_FILE, path), err(102)) << c.name; }), 250ms);
            // Four lines: one for the sound that made no progress and one for each of the three
            // refused after it, so index 3 is the last refusal.
            ASSERT_TRUE(host.waitForCalls(MGR_SEND_COMMAND, 4)) << c.name;
            EXPECT_NE(host.calls(MGR_SEND_COMMAND)[3].texts[0].find(" is stuck in an earlier call"), std::string::npos)
                << host.calls(MGR_SEND_COMMAND)[3].texts[0];
            EXPECT_LT(timed([&] { EXPECT_EQ(host.close(), 1); }), 250ms) << c.name;
            continue;
        }
        // While the device holds the next sound: a new sound, a stop and the
        // close each return at once, and both sounds complete.
        const int32_t second = host.command(kDevice, DT_FILE, path);
        ASSERT_GT(second, 0) << c.name;
        std::this_thread::sleep_for(300ms);
        int32_t third = 0;
        EXPECT_LT(timed([&] { third = host.command(kDevice, DT_FILE, path); }), 250ms) << c.name;
        ASSERT_GT(third, second) << c.name;
        EXPECT_LT(timed([&] { EXPECT_EQ(host.stop(third), 1); }), 250ms) << c.name;
        // The three are the failed first sound, the second that the third one cut off, and the
        // third that was stopped; the order of the handles is checked below.
        ASSERT_TRUE(host.waitForCompletions(3, 2s)) << c.name;
        EXPECT_EQ(host.completions()[1].hCommand, second);
        EXPECT_EQ(host.completions()[2].hCommand, third);
        EXPECT_LT(timed([&] { EXPECT_EQ(host.close(), 1); }), 250ms) << c.name;
    }
}

TEST_F(SonrilTest, ASlowDeviceOpenHoldsOnlyThePlaybackThread)
{
    // Opening this device takes a second, four times the 250 ms allowed for a call, so a command
    // or stop that waited for the open would fail the test.
    host.settings["audiodevice"] = env.slowDevice("out", 1000);
    openPlugin();
    const auto path = wave("in.wav", WaveBytes().format(1, 1, 8000, 16).data(samples16(4000)).bytes());
    int32_t first = 0;
    EXPECT_LT(timed([&] { first = host.command(kDevice, DT_FILE, path); }), 250ms);
    ASSERT_GT(first, 0);
    // A stop while the device opens ends the playback at once.
    EXPECT_LT(timed([&] { EXPECT_EQ(host.stop(first), 1); }), 250ms);
    ASSERT_EQ(host.completions().size(), 1u);
    EXPECT_EQ(host.completions()[0].hCommand, first);
    // Left alone, the sound plays once the device has opened.
    EXPECT_EQ(playToEnd(path), 0);
    // An exact match also shows that the stopped sound left none of its bytes in the output.
    EXPECT_EQ(AlsaTestEnv::read(env.path("out")), samples16(4000));
    EXPECT_LT(timed([&] { EXPECT_EQ(host.close(), 1); }), 250ms);
}
