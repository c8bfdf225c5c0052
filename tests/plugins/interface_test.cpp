// The interface as two compilers and a real load see it: the probe plug-in
// is built with clang from the same header, loaded with dlopen and driven
// through its five exports.
#include "tests/plugins/probe/layout_fields.h"
#include "plugins/api/zrtick.h"
#include "tests/plugins/testhost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using korvel::test::LinesStartingWith;
using korvel::test::TestHost;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Each test of this fixture starts with the clang-built probe loaded in a TestHost of its own. The
// fatal assertion in SetUp ends a test before its body when loading fails, so the bodies call
// through the host without checking again.
class ProbeTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(host.load(KORVEL_PROBE)) << host.error(); }

    TestHost host;
};

} // namespace

TEST_F(ProbeTest, ClangAndGccLayTheRecordsOutAlike)
{
    const std::string probe = host.probeLayout();
    // The size line is asserted first, so that two empty lists could not pass as equal in the
    // comparison that follows.
    ASSERT_THAT(probe, HasSubstr("TDrvInfo size 640"));
    EXPECT_EQ(probe, ZrProbeLayoutText());
}

TEST(LayoutList, NamesEveryPinnedField)
{
    // The list the comparison walks must not fall behind the header.
    std::ifstream header(KORVEL_SOURCE_DIR "/plugins/api/zrdriver.h");
    ASSERT_TRUE(header.good());
    const std::string layout = ZrProbeLayoutText();
    // Group 1 is the record and group 2 the field. A pin of nTypes in TDrvInfo would be looked up
    // as a newline plus "TDrvInfo.nTypes offset"; the newline keeps the name from matching inside
    // a longer one.
    const std::regex pin(R"(^ZRD_PIN\((\w+), (\w+),)");
    int pins = 0;
    for (std::string line; std::getline(header, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, pin))
            continue;
        ++pins;
        EXPECT_NE(layout.find("\n" + m[1].str() + "." + m[2].str() + " offset"), std::string::npos) << line;
    }
    // If the header wrote its pins in another form, the regex would match nothing and the loop
    // would check nothing; the count turns that into a failure.
    EXPECT_GT(pins, 0);
}

namespace {

// A copy of the clang probe under its own file name: a separate library with
// its own state, steered by ZRPROBE_<STEM>_... variables.
class ProbeCopy
{
public:
    // Sets the variables while constructing, so the object has to exist before its copy is loaded.
    // Stem "soaplike" with key TYPES gives ZRPROBE_SOAPLIKE_TYPES.
    ProbeCopy(const std::string &stem, const std::vector<std::pair<std::string, std::string>> &env)
    {
        const char *base = std::getenv("KORVEL_TEST_TMP");
        const std::filesystem::path root = base ? base : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(root);
        std::string pattern = (root / "probe-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string's own buffer, so pattern holds the
        // real folder name afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        folder_ = pattern;
        path_ = (folder_ / (stem + ".zrd")).string();
        std::filesystem::copy_file(KORVEL_PROBE, path_);
        std::string upper = stem;
        for (char &c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const auto &[key, value] : env) {
            names_.push_back("ZRPROBE_" + upper + "_" + key);
            setenv(names_.back().c_str(), value.c_str(), 1);
        }
    }
    // The environment belongs to the whole process, so the names are removed again; otherwise a
    // later copy with the same stem would see them.
    ~ProbeCopy()
    {
        for (const std::string &name : names_)
            unsetenv(name.c_str());
        std::filesystem::remove_all(folder_);
    }
    const std::string &path() const { return path_; }
    std::filesystem::path folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::string path_;
    std::vector<std::string> names_;
};

constexpr int32_t kProbeID = 0x7001;
constexpr int32_t kProbeDevice = 9;

TDrvInfo *asInfo(std::vector<char> &bytes)
{
    return reinterpret_cast<TDrvInfo *>(bytes.data());
}

std::string commandText(TestHost &host, int32_t device, const char *text, int32_t *answer)
{
    // The copy below includes the terminator, which the added length does not count:
    // DRV_COMMAND_SIZE has to cover at least the first byte of szText. Fields not set here stay
    // zero.
    std::vector<char> bytes(DRV_COMMAND_SIZE + std::strlen(text), '\0');
    auto *command = reinterpret_cast<TDrvCommand *>(bytes.data());
    command->nDevice = device;
    command->nDataType = DT_TEXT;
    std::memcpy(bytes.data() + offsetof(TDrvCommand, szText), text, std::strlen(text) + 1);
    *answer = host.proc(DM_COMMAND, command);
    return host.probeLog();
}

} // namespace

TEST(ProbeExports, OnlyTheFiveNamesAreVisible)
{
    for (const char *path : {KORVEL_PROBE, KORVEL_PROBE_GCC}) {
        SCOPED_TRACE(path);
        TestHost host;
        ASSERT_TRUE(host.load(path)) << host.error();
        // These are mangled C++ names, so they depend on namespace, name and parameter types. Keep
        // them in step with the kit's declarations, because dlsym also answers null for a name
        // that exists nowhere.
        for (const char *hidden : {"_ZN6korvel3kit8DriverIDEv", "_ZN6korvel3kit10InitDriverEPK8TDrvInit",
                                   "_ZN6korvel3kit13kPluginModuleE", "_ZN6korvel16GetModuleVersionERNS_14TModuleVersionE"})
            EXPECT_EQ(dlsym(host.library(), hidden), nullptr) << hidden;
    }
}

TEST_F(ProbeTest, InformationExchange)
{
    struct Case
    {
        int32_t allocated, answer;
        bool withVersion;
    };
    // One entry needs 636 bytes, and the manager version takes 4 more. So 700 bytes are filled up
    // to 640, 636 are filled without the version, and 635 are refused with 0.
    for (const Case c : {Case{640, 640, true}, Case{700, 640, true}, Case{636, 636, false}, Case{635, 0, false}}) {
        SCOPED_TRACE(c.allocated);
        int32_t answer = -1;
        std::vector<char> bytes = host.readInfo(&answer, c.allocated);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(answer, c.answer);
        const TDrvInfo *info = asInfo(bytes);
        EXPECT_EQ(info->nDriverID == kProbeID, c.answer > 0);
        // The size test comes first because a shorter buffer ends before nManagerVersion, and
        // reading the field would run past the vector.
        EXPECT_EQ(c.allocated >= 640 && info->nManagerVersion == MANAGER_VERSION, c.withVersion);
        // Bytes past the answer must still hold the 0x5A filler. After a refusal the check starts
        // at byte 4, behind the leading size field.
        for (size_t i = size_t(c.answer > 0 ? c.answer : 4); i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], '\x5A') << "byte " << i << " written";
    }
    int32_t answer = 0;
    std::vector<char> bytes = host.readInfo(&answer);
    ASSERT_EQ(bytes.size(), 640u + 8u) << "the nil query answers 632 + 8 for one entry";
    const TDrvInfo *info = asInfo(bytes);
    EXPECT_STREQ(info->szFriendlyName, "Probe");
    EXPECT_THAT(info->szFileName, testing::EndsWith("/probe.zrd"));
    EXPECT_EQ(info->nLangID, 9);
    EXPECT_EQ(info->nAPIVersion, API_VERSION);
    EXPECT_EQ(info->nTypes, 1);
    EXPECT_EQ(info->Types[0].nDriverType, DRV_TYPE_DEVICE);
    EXPECT_EQ(info->Types[0].nParam, kProbeDevice);
    EXPECT_EQ(info->nCapabilities, CAP_STOPPABLE);
    EXPECT_EQ(info->nManagerFlags, MF_TIMER);
}

TEST(ProbeCopies, RecordWithoutManagerVersionAndLogFile)
{
    // The second entry pushes the version field from offset 636 to 644, so an INFO_SIZE of 644
    // describes a record that ends just before it.
    ProbeCopy copy("soaplike", {{"TYPES", "2:3,1:0"}, {"INFO_SIZE", "644"}, {"DRIVER_ID", "0x4001"}});
    const std::string logFile = (copy.folder() / "probe.log").string();
    // Set apart from the other variables because its value lies in the folder that the constructor
    // has just made. It is removed right after the load, so the probe has to pick it up while
    // loading.
    setenv("ZRPROBE_SOAPLIKE_LOG", logFile.c_str(), 1);
    TestHost host;
    ASSERT_TRUE(host.load(copy.path())) << host.error();
    unsetenv("ZRPROBE_SOAPLIKE_LOG");
    int32_t answer = 0;
    std::vector<char> bytes = host.readInfo(&answer);
    ASSERT_EQ(bytes.size(), 644u + 8u);
    EXPECT_EQ(answer, 644);
    const TDrvInfo *info = asInfo(bytes);
    EXPECT_EQ(info->nDriverID, 0x4001);
    EXPECT_EQ(info->nTypes, 2);
    // TDrvInfo is laid out for one entry, so the second is reached through DrvInfoTypes and not
    // through the Types member.
    EXPECT_EQ(DrvInfoTypes(const_cast<TDrvInfo *>(info))[1].nDriverType, DRV_TYPE_INPUT);
    EXPECT_EQ(bytes[644], '\x5A');

    FILE *f = std::fopen(logFile.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[128] = "";
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, "info nil -> 644\n");
}

TEST_F(ProbeTest, InitialisationOnceWithThisEditionsRecord)
{
    // The refused record comes first: it must leave the probe uninitialised, or the good record
    // after it would get 0 instead of API_VERSION.
    EXPECT_EQ(host.init(MANAGER_VERSION, 12), -1) << "the 32-bit edition's record is refused";
    EXPECT_EQ(host.init(), API_VERSION);

    TestHost other;
    TDrvInit second{};
    second.cbSize = DRV_INIT_SIZE;
    second.lpfnCallback = other.callback();
    second.nManagerVersion = MANAGER_VERSION;
    // The export is called directly in the same loaded library, because the second record has to
    // carry the callback of the other host.
    auto *init = reinterpret_cast<TQuenzaZRDriverFn *>(dlsym(host.library(), ZRD_EXPORT_INIT));
    EXPECT_EQ(init(&second), 0);

    // Message 100 makes the probe ask for a setting, and the host that records the request shows
    // which callback the probe kept.
    host.probeScript("msg100 setting int volume 5");
    host.proc(100, intptr_t(0));
    EXPECT_EQ(host.calls(MGR_GET_SETTING).size(), 1u) << "the first callback stays";
    EXPECT_TRUE(other.calls().empty());
    EXPECT_THAT(LinesStartingWith(host.probeLog(), "init"),
                ElementsAre("init size=12 manager=10100124 callback=set -> -1",
                            "init size=24 manager=10100124 callback=set -> 65536",
                            "init size=24 manager=10100124 callback=set -> 0"));
}

TEST_F(ProbeTest, OpenRecordsTheInputTable)
{
    ASSERT_EQ(host.init(), API_VERSION);
    // Bits 0 and 2 enable the first and third input, which the log shows as -1. The answer 28673
    // is 0x7001, the probe's driver ID.
    EXPECT_EQ(host.open(0b101), kProbeID);
    EXPECT_THAT(LinesStartingWith(host.probeLog(), "open"),
                ElementsAre("open size=16 inputs=8:-1,0,-1,0,0,0,0,0 -> 28673"));
}

TEST_F(ProbeTest, FailuresAndTheirTexts)
{
    ASSERT_EQ(host.init(), API_VERSION);
    struct Case
    {
        const char *rule;
        uint32_t value;
        const char *text;
    };
    // In 0xF0010064 the top bit marks an error, the next 15 bits hold driver 0x7001 and the low 16
    // hold code 100. The text shows the second number before the first, and a second number of 0
    // is left out.
    const Case cases[] = {
        {"open fail 100 5 7", 0xF0010064u, "[28673,100,probe.zrd] Probe failure: 7 5"},
        {"open fail 101 5 0", 0xF0010065u, "[28673,101,probe.zrd] Probe refused the command: 5"},
        {"open throw", 0xF001000Eu, "[28673,14,probe.zrd] Exception"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        host.probeScript("");
        host.probeScript(c.rule);
        const int32_t answer = host.open();
        EXPECT_EQ(uint32_t(answer), c.value);
        char room[260];
        TDrvErrorText request{answer, int32_t(sizeof room), room};
        EXPECT_EQ(host.proc(DM_GET_ERROR, &request), int32_t(std::strlen(c.text)));
        EXPECT_STREQ(room, c.text);
    }
    char room[260] = "untouched";
    TDrvErrorText other{DrvMakeError(100, 3), 260, room};
    EXPECT_EQ(host.proc(DM_GET_ERROR, &other), 0);
    EXPECT_STREQ(room, "untouched");
}

TEST_F(ProbeTest, CommandsRunAndCompleteOnAnotherThread)
{
    ASSERT_EQ(host.init(), API_VERSION);
    ASSERT_EQ(host.open(), kProbeID);
    host.probeScript("command handle; command async 10 done 0");

    int32_t answer = -1;
    commandText(host, 3, "not mine", &answer);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(host.calls(MGR_NEW_HANDLE).empty());

    const std::string log = commandText(host, kProbeDevice, "hello", &answer);
    EXPECT_EQ(answer, DrvMakeHandle(1, 1));
    // The completion comes from the probe's own thread, so that thread must be joined before the
    // recorded calls are read.
    host.probeJoin();
    const auto done = host.calls(MGR_COMMAND_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].as<TDrvCommandDone>().hCommand, answer);
    EXPECT_EQ(done[0].as<TDrvCommandDone>().nResult, 0);
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
    EXPECT_THAT(LinesStartingWith(log, "proc command"),
                ElementsAre("proc command device=3 type=2 text=\"not mine\" -> 0",
                            "proc command device=9 type=2 text=\"hello\" -> 65537"));
}

TEST_F(ProbeTest, StopAnswersOnlyForTheRunningCommand)
{
    ASSERT_EQ(host.init(), API_VERSION);
    ASSERT_EQ(host.open(), kProbeID);
    host.probeScript("command handle");
    int32_t handle = 0;
    commandText(host, kProbeDevice, "long", &handle);
    ASSERT_GT(handle, 0);
    // A handle that differs by one must not stop the running command, so the next call still finds
    // it running and gets 1.
    int32_t other = handle + 1;
    EXPECT_EQ(host.proc(DM_STOP, &other), 0);
    EXPECT_EQ(host.proc(DM_STOP, &handle), 1);
    EXPECT_EQ(host.proc(DM_STOP, &handle), 0) << "stopped already";
}

TEST_F(ProbeTest, KitSettingReaderThroughTheHost)
{
    ASSERT_EQ(host.init(), API_VERSION);
    host.probeScript("msg100 kitsetting string port COM1");
    struct Case
    {
        int32_t hostAnswer;
        const char *expected;
    };
    // The handler writes COM7 in both cases. With answer 0 the reader has to ignore that value and
    // return the default COM1 from the script.
    for (const Case c : {Case{1, "kit setting \"port\" -> \"COM7\""}, Case{0, "kit setting \"port\" -> \"COM1\""}}) {
        SCOPED_TRACE(c.hostAnswer);
        host.setHandler([&](int32_t msg, intptr_t data) {
            auto *request = reinterpret_cast<TDrvSettingRequest *>(data);
            EXPECT_EQ(request->nDriverID, kProbeID);
            std::strcpy(request->szValue, "COM7");
            return c.hostAnswer;
        });
        host.probeClearLog();
        host.proc(100, intptr_t(0));
        EXPECT_THAT(LinesStartingWith(host.probeLog(), "kit"), ElementsAre(c.expected));
    }
}

TEST_F(ProbeTest, DeviceClaimAtOpen)
{
    ASSERT_EQ(host.init(), API_VERSION);
    host.probeScript("open claim 9");
    struct Case
    {
        int32_t sum, open;
    };
    // The host's answer is the sum of all claims. The probe itself answers 1 for device 9, as
    // checked below, so 1 means it is alone and 2 means another driver claims the device too,
    // which makes the open fail.
    for (const Case c : {Case{1, kProbeID}, Case{2, DrvMakeError(DE_DEVICE_CLAIMED, kProbeID)}}) {
        SCOPED_TRACE(c.sum);
        host.clearCalls();
        host.setHandler([&](int32_t, intptr_t) { return c.sum; });
        EXPECT_EQ(host.open(), c.open);
        const auto claims = host.calls(DM_CLAIM_DEVICE);
        ASSERT_EQ(claims.size(), 1u);
        EXPECT_EQ(claims[0].as<int32_t>(), kProbeDevice);
    }
    int32_t mine = kProbeDevice, notMine = 4;
    EXPECT_EQ(host.proc(DM_CLAIM_DEVICE, &mine), 1);
    EXPECT_EQ(host.proc(DM_CLAIM_DEVICE, &notMine), 0);
}

TEST_F(ProbeTest, InputEventOnTheTick)
{
    ASSERT_EQ(host.init(), API_VERSION);
    ASSERT_EQ(host.open(), kProbeID);
    host.probeScript("timer input 7 1 100 200");
    const uint32_t before = ZrTickCount();
    host.proc(DM_TIMER, intptr_t(before));
    const auto events = host.calls(MGR_INPUT_EVENT);
    ASSERT_EQ(events.size(), 1u);
    const TDrvInputEvent event = events[0].as<TDrvInputEvent>();
    EXPECT_EQ(event.nInput, DRV_INPUT_TOUCH);
    EXPECT_EQ(event.nFlags, DRV_EVENT_PRESSED);
    // The position packs y into the high and x into the low 16 bits: 200 and 100 give 13107300.
    EXPECT_EQ(event.dwPos, (200u << 16) | 100u);
    EXPECT_LT(ZrTickDiff(event.dwTime, before), 1000u) << "the shared tick";
}
