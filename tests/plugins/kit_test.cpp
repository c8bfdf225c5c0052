// The plug-in kit, linked into this test program as into a plug-in: the
// program is the "plug-in library", its callback a fake host.
#include "plugins/kit/kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace korvel::kit;

// The kit's initialisation export, called here as the host calls it.
ZRD_DECLARE_EXPORTS(noexcept);
using testing::EndsWith;
using testing::StartsWith;

namespace {

// These texts are what the kit finds under this module's numbers. The language is kept as text and
// read back as the number 9. Codes such as DE_EXCEPTION are absent on purpose of the tests below:
// their texts have to come from the kit itself.
const TResText kTexts[] = {
    {100, "Overlapping use of device interface"},
    {kResFriendlyName, "Tastera Input"},
    {kResDescription, "This driver allows input via the Tastera interface."},
    {kResLanguage, "9"},
};

} // namespace

// The kit reads its driver ID and texts from this object. The unnamed namespace is closed around
// it because a member of korvel::kit can be defined only in a namespace that encloses korvel::kit.
// DRV_ID_TASTERA is 0x2003, which error texts show as 8195.
const TPluginModule korvel::kit::kPluginModule = {DRV_ID_TASTERA, kTexts, std::size(kTexts)};

namespace {

// The fake host: the callback hands every call to the current test's handler.
std::function<int32_t(int32_t, intptr_t)> hostHandler;

// Without a handler the host answers 0. The function is noexcept, so an exception thrown by a
// handler would end the test program.
int32_t fakeHost(int32_t msg, intptr_t data) noexcept
{
    return hostHandler ? hostHandler(msg, data) : 0;
}

// Exists for its address: a second initialisation offers it, and the test checks that the kit did
// not take it.
int32_t otherHost(int32_t, intptr_t) noexcept
{
    return 0;
}

// Builds a record the kit accepts; tests that need a bad one pass a null callback or change a
// single field afterwards.
TDrvInit initRecord(TQuenzaDriverProc callback = &fakeHost, int32_t manager = MANAGER_VERSION)
{
    TDrvInit init{};
    init.cbSize = DRV_INIT_SIZE;
    init.lpfnCallback = callback;
    init.nManagerVersion = manager;
    return init;
}

// The kit keeps its callback, version flag, running command and last-error pair for the whole
// process. SetUp runs InitDriverModule so that a test does not inherit them from the one before.
// Connecting is left to the tests, since some need the kit without a callback.
class KitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitDriverModule();
        hostHandler = nullptr;
    }
    // Handlers capture locals of the test body by reference, and those are gone once the body
    // returns, so the handler is dropped here.
    void TearDown() override { hostHandler = nullptr; }

    void connect()
    {
        const TDrvInit init = initRecord();
        ASSERT_EQ(QuenzaZRDriver(&init), API_VERSION);
    }
};

} // namespace

// --- error values and texts ---------------------------------------------------

TEST(KitErrors, ErrorValues)
{
    struct Case
    {
        int32_t code, driverID;
        uint32_t value;
    };
    // The value is the top bit, the driver ID shifted left by 16 and the low 16 bits of the code:
    // 100 and 0x2003 give 0x80000000 + 0x20030000 + 0x64 = 0xA0030064. A negative code counts by
    // its magnitude, 0x12345 is cut to 0x2345, and code 0 stays 0 whatever the driver, since it is
    // no error.
    const Case cases[] = {
        {100, 0x2003, 0xA0030064u},
        {101, 3, 0x80030065u},
        {-5, 3, 0x80030005u},
        {0, 0x2003, 0u},
        {0x12345, 1, 0x80012345u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << ", " << c.driverID);
        EXPECT_EQ(uint32_t(MakeDriverError(c.code, c.driverID)), c.value);
    }
    EXPECT_EQ(DrvErrorDriverID(int32_t(0xA0030064u)), 0x2003);
    EXPECT_EQ(DrvErrorCode(int32_t(0xA0030064u)), 100);
}

TEST_F(KitTest, ErrorTextWithEachLastErrorPair)
{
    const std::string prefix = "[8195,100,plugins_kit_test] Overlapping use of device interface";
    struct Case
    {
        int32_t first, second;
        std::string text;
    };
    // The second number decides the form. When it is 0, a non-zero first number stands alone; when
    // it is not, both appear with the second in front, even if the first is 0. Two zeros add
    // nothing, not even the colon.
    const Case cases[] = {
        {0, 0, prefix},
        {5, 0, prefix + ": 5"},
        {5, 7, prefix + ": 7 5"},
        {0, -3, prefix + ": -3 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SetLastErrorPair(c.first, c.second);
        char room[260];
        const TDrvErrorText request{MakeDriverError(100, DRV_ID_TASTERA), int32_t(sizeof room), room};
        // The answer is the text's length without the terminator.
        EXPECT_EQ(FormatErrorText(DRV_ID_TASTERA, &request), int32_t(c.text.size()));
        EXPECT_EQ(std::string(room), c.text);
    }
}

TEST_F(KitTest, ErrorTextDropsWhatDoesNotFit)
{
    SetLastErrorPair(5, 7);
    const std::string prefix = "[8195,100,plugins_kit_test] ";
    const std::string text = prefix + "Overlapping use of device interface";
    struct Case
    {
        int32_t room;
        std::string expected;
    };
    // The prefix has 28 characters and the text 35, so 64 bytes hold both with the terminator.
    // With 63 the text is dropped whole, and the 5 characters of ": 7 5" go straight behind the
    // prefix. With 30 just one character is free, too few for either part.
    const Case cases[] = {
        // room for the text but not the suffix
        {int32_t(text.size()) + 1, text},
        // the text does not fit: the suffix still does
        {int32_t(text.size()), prefix + ": 7 5"},
        // only the prefix
        {int32_t(prefix.size()) + 2, prefix},
        // less than the prefix: it is cut, never left out
        {6, "[8195"},
        {1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.room);
        // Four bytes more than the stated room are allocated and filled with X, so a write one
        // past the limit shows up without leaving the vector.
        std::vector<char> room(size_t(c.room) + 4, 'X');
        const TDrvErrorText request{MakeDriverError(100, DRV_ID_TASTERA), c.room, room.data()};
        EXPECT_EQ(FormatErrorText(DRV_ID_TASTERA, &request), int32_t(c.expected.size()));
        EXPECT_EQ(std::string(room.data()), c.expected);
        EXPECT_EQ(room[size_t(c.room)], 'X') << "written past the room";
    }
}

TEST_F(KitTest, ErrorTextOfAnotherDriverOrWithoutRoom)
{
    char room[32] = "untouched";
    // The driver ID is taken from the error value itself. A value of driver 3 is answered with 0
    // and an unchanged buffer, which leaves the host free to ask another driver.
    const TDrvErrorText other{MakeDriverError(100, 3), int32_t(sizeof room), room};
    EXPECT_EQ(FormatErrorText(DRV_ID_TASTERA, &other), 0);
    EXPECT_STREQ(room, "untouched");

    const TDrvErrorText noRoom{MakeDriverError(100, DRV_ID_TASTERA), 0, room};
    EXPECT_EQ(FormatErrorText(DRV_ID_TASTERA, &noRoom), 0);
    const TDrvErrorText noBuffer{MakeDriverError(100, DRV_ID_TASTERA), 260, nullptr};
    EXPECT_EQ(FormatErrorText(DRV_ID_TASTERA, &noBuffer), 0);
    EXPECT_EQ(FormatErrorText(DRV_ID_TASTERA, nullptr), 0);
}

TEST_F(KitTest, CommonTextsAndUnknownCodes)
{
    char room[260];
    // Code 10 is not in kTexts, so its text comes from the kit's common ones. No suffix is
    // expected, which relies on SetUp having left the last-error pair at zero.
    const TDrvErrorText claimed{MakeDriverError(DE_DEVICE_CLAIMED, DRV_ID_TASTERA), 260, room};
    FormatErrorText(DRV_ID_TASTERA, &claimed);
    EXPECT_STREQ(room, "[8195,10,plugins_kit_test] Device may be accessed by one driver only");
    // Neither table has a text for code 12. The prefix is still produced, with its trailing blank,
    // so the driver and the code remain readable.
    const TDrvErrorText unassigned{MakeDriverError(12, DRV_ID_TASTERA), 260, room};
    FormatErrorText(DRV_ID_TASTERA, &unassigned);
    EXPECT_STREQ(room, "[8195,12,plugins_kit_test] ");
}

TEST_F(KitTest, ExportGuardTurnsExceptionsIntoErrorValues)
{
    // The return type is spelled out because a lambda whose body just throws would otherwise be
    // deduced to return void.
    EXPECT_EQ(GuardExport([]() -> int32_t { throw std::bad_alloc(); }), MakeDriverError(DE_EXCEPTION, DRV_ID_TASTERA));
    EXPECT_EQ(GuardExport([] { return 7; }), 7);
}

// --- initialisation and information -------------------------------------------

TEST_F(KitTest, InitialisationRefusesBadRecords)
{
    TDrvInit edition32 = initRecord();
    edition32.cbSize = 12;
    TDrvInit noCallback = initRecord(nullptr);
    // The vector type is written out since a braced list that mixes nullptr with pointers has no
    // common type to deduce. Each refusal must leave the callback null, or the next record would
    // be judged as a second initialisation.
    for (const TDrvInit *record : std::vector<const TDrvInit *>{nullptr, &edition32, &noCallback}) {
        EXPECT_EQ(QuenzaZRDriver(record), -1);
        EXPECT_EQ(HostCallback(), nullptr);
    }
}

TEST_F(KitTest, SecondInitialisationKeepsTheFirstCallback)
{
    // The first manager version is one below MANAGER_VERSION and the second is equal to it. The
    // flag staying false shows that the second record is ignored as a whole, not just its
    // callback.
    const TDrvInit first = initRecord(&fakeHost, 10100123);
    EXPECT_EQ(QuenzaZRDriver(&first), API_VERSION);
    EXPECT_FALSE(ManagerNewEnough());

    SetLastErrorPair(1, 2);
    const TDrvInit second = initRecord(&otherHost, MANAGER_VERSION);
    EXPECT_EQ(QuenzaZRDriver(&second), 0);
    EXPECT_EQ(HostCallback(), &fakeHost);
    EXPECT_FALSE(ManagerNewEnough());
    EXPECT_EQ(LastErrorPair().first, 0) << "every export call clears the last-error pair";
}

TEST_F(KitTest, ManagerVersionFlag)
{
    const TDrvInit init = initRecord(&fakeHost, MANAGER_VERSION);
    QuenzaZRDriver(&init);
    // A version equal to MANAGER_VERSION already counts as new enough.
    EXPECT_TRUE(ManagerNewEnough());
}

TEST_F(KitTest, InformationRecordSizes)
{
    const TDrvType types[] = {{DRV_TYPE_INPUT, 0}, {DRV_TYPE_DEVICE, 8}};
    struct Case
    {
        int32_t typeCount, cbSize, answer;
        bool filled, withVersion;
    };
    // A record needs 628 bytes plus 8 for each entry, and 4 more for the manager version. For two
    // entries that is 644 and 648: 643 is refused, 644 is filled without the version, and 700
    // still answers 648. A version field with partial room, as at 639, is left alone.
    const Case cases[] = {
        {1, 635, 0, false, false},
        {1, 636, 636, true, false},
        {1, 639, 636, true, false},
        {1, 640, 640, true, true},
        {2, 643, 0, false, false},
        {2, 644, 644, true, false},
        {2, 648, 648, true, true},
        {2, 700, 648, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.typeCount << " entries, " << c.cbSize << " bytes");
        const TDriverInfoValues values{0, MF_TIMER, types, c.typeCount};
        // A null record is a size query and gives the full size, version included.
        EXPECT_EQ(FillDriverInfo(nullptr, values), DRV_INFO_SIZE(c.typeCount));

        std::vector<char> bytes(size_t(c.cbSize), '\x5A');
        auto *info = reinterpret_cast<TDrvInfo *>(bytes.data());
        info->cbSize = c.cbSize;
        EXPECT_EQ(FillDriverInfo(info, values), c.answer);
        EXPECT_EQ(info->nDriverID == DRV_ID_TASTERA, c.filled);
        // The version follows the last entry, so it sits at 636 for one and at 644 for two. The
        // member nManagerVersion fits the one-entry layout, hence the copy from a computed offset,
        // made just when the buffer reaches that far.
        const size_t versionAt = size_t(DRV_INFO_SIZE_NO_VERSION(c.typeCount));
        if (versionAt + 4 <= bytes.size()) {
            int32_t version;
            std::memcpy(&version, bytes.data() + versionAt, sizeof version);
            EXPECT_EQ(version == MANAGER_VERSION, c.withVersion);
        }
        // After a refusal the first 4 bytes are skipped, as they hold the cbSize that the test
        // itself wrote.
        for (size_t i = size_t(c.answer ? c.answer : 4); i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], '\x5A') << "byte " << i << " written";
        if (c.filled) {
            EXPECT_EQ(info->nTypes, c.typeCount);
            EXPECT_EQ(DrvInfoTypes(info)[c.typeCount - 1].nParam, types[c.typeCount - 1].nParam);
        }
    }
}

TEST_F(KitTest, InformationRecordContent)
{
    const TDrvType types[] = {{DRV_TYPE_INPUT, 0}};
    TDrvInfo info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(FillDriverInfo(&info, {0, MF_TIMER, types, 1}), 640);
    EXPECT_STREQ(info.szFriendlyName, "Tastera Input");
    EXPECT_STREQ(info.szDescription, "This driver allows input via the Tastera interface.");
    EXPECT_THAT(info.szFileName, EndsWith("/plugins_kit_test"));
    EXPECT_EQ(info.nLangID, 9);
    EXPECT_EQ(info.nAPIVersion, API_VERSION);
    EXPECT_EQ(info.nManagerFlags, MF_TIMER);
    EXPECT_EQ(info.nCapabilities, 0);
    EXPECT_NE(info.dwFileVersionMS, 0u);
    EXPECT_EQ(info.dwProductVersionMS, info.dwFileVersionMS);
    EXPECT_EQ(info.nManagerVersion, MANAGER_VERSION);
}

// --- readers --------------------------------------------------------------------

TEST_F(KitTest, ReadersWithoutCallbackAnswerDefaults)
{
    char room[16];
    int32_t value = 42;
    // No connect() here: with no host to ask, the setting readers return the given default, while
    // the command and broadcast readers return false and leave the caller's value as it was.
    EXPECT_EQ(GetSettingInt("x", 17), 17);
    EXPECT_EQ(GetSettingBool("x", DRV_TRUE), DRV_TRUE);
    EXPECT_STREQ(GetSettingString("x", "fallback", room, sizeof room), "fallback");
    EXPECT_FALSE(GetCommandInt("x", value));
    EXPECT_FALSE(GetBroadcastString("x", room, sizeof room));
    EXPECT_EQ(value, 42);
}

TEST_F(KitTest, SettingReaders)
{
    connect();
    struct Case
    {
        int32_t hostAnswer;
        const char *hostValue;
        const char *expected;
    };
    const Case cases[] = {
        {1, "COM3", "COM3"},
        // a value of 260 bytes or more is refused by the host: the default
        {0, "", "fallback"},
        // the answer field cut to the room, at a character boundary
        {1, "0123456789abcd\xC3\xA9", "0123456789abcd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        TDrvSettingRequest seen{};
        hostHandler = [&](int32_t msg, intptr_t data) {
            EXPECT_EQ(msg, MGR_GET_SETTING);
            auto *request = reinterpret_cast<TDrvSettingRequest *>(data);
            // The request is copied before the answer is written, so the checks below see what the
            // kit sent.
            seen = *request;
            std::strcpy(request->szValue, c.hostValue);
            return c.hostAnswer;
        };
        // Sixteen bytes hold 15 characters and the terminator. The third value has 14 plain
        // characters and one of two bytes; a cut at 15 would split that one, so the result ends
        // after 14.
        char room[16];
        EXPECT_STREQ(GetSettingString("port", "fallback", room, sizeof room), c.expected);
        EXPECT_EQ(seen.nDriverID, DRV_ID_TASTERA);
        EXPECT_EQ(seen.nType, DV_STRING);
        EXPECT_STREQ(seen.szName, "port");
        EXPECT_STREQ(seen.szDefault, "fallback");
    }
}

TEST_F(KitTest, NumberSettingsSendTheDefault)
{
    connect();
    TDrvSettingRequest seen{};
    // The handler captures this by reference, so changing it later changes the host's answer. The
    // handler writes 250 each time, and with answer 0 that number must be ignored in favour of the
    // default.
    int32_t answer = 1;
    hostHandler = [&](int32_t, intptr_t data) {
        auto *request = reinterpret_cast<TDrvSettingRequest *>(data);
        seen = *request;
        request->nValue = 250;
        return answer;
    };
    EXPECT_EQ(GetSettingInt("minimumdown", 40), 250);
    EXPECT_EQ(seen.nType, DV_INT);
    EXPECT_EQ(seen.nDefault, 40);
    answer = 0;
    EXPECT_EQ(GetSettingBool("loop", DRV_TRUE), DRV_TRUE);
    EXPECT_EQ(seen.nType, DV_BOOL);
}

TEST_F(KitTest, LongNamesAndDefaultsAreCut)
{
    connect();
    TDrvSettingRequest seen{};
    hostHandler = [&](int32_t, intptr_t data) {
        seen = *reinterpret_cast<TDrvSettingRequest *>(data);
        return 0;
    };
    const std::string name(100, 'n');
    const std::string def(300, 'd');
    // The room is larger than the 300-character default, so the 259 characters that come back are
    // limited by the request's field and not by the caller's buffer.
    char room[400];
    GetSettingString(name.c_str(), def.c_str(), room, sizeof room);
    EXPECT_EQ(std::strlen(seen.szName), 62u);
    EXPECT_EQ(std::strlen(seen.szDefault), 259u);
    EXPECT_EQ(std::strlen(room), 259u);
}

TEST_F(KitTest, DataReadersTakeOnlyPositiveAnswers)
{
    connect();
    struct Case
    {
        int32_t hostAnswer;
        bool found;
    };
    // The handler fills in a value whatever it answers. With 0 or -1 the reader has to report
    // nothing found and must not pass that value on.
    for (const Case c : {Case{1, true}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.hostAnswer);
        int32_t seenMsg = 0;
        hostHandler = [&](int32_t msg, intptr_t data) {
            seenMsg = msg;
            // An attribute request has a record type of its own, so the message decides which type
            // the data pointer is cast to.
            if (msg == MGR_GET_COMMAND_ATTR) {
                std::strcpy(reinterpret_cast<TDrvAttrRequest *>(data)->szValue, "attr");
            } else {
                auto *request = reinterpret_cast<TDrvDataRequest *>(data);
                if (request->nType == DV_STRING)
                    std::strcpy(request->szValue, "text");
                else
                    request->nValue = 12;
            }
            return c.hostAnswer;
        };
        int32_t value = 0;
        char room[16] = "";
        EXPECT_EQ(GetCommandInt("volume", value), c.found);
        EXPECT_EQ(seenMsg, MGR_GET_COMMAND_DATA);
        EXPECT_EQ(value, c.found ? 12 : 0);
        EXPECT_EQ(GetBroadcastBool("on", value), c.found);
        EXPECT_EQ(seenMsg, MGR_GET_BROADCAST_DATA);
        EXPECT_EQ(GetBroadcastString("name", room, sizeof room), c.found);
        EXPECT_STREQ(room, c.found ? "text" : "");
        EXPECT_EQ(GetCommandAttrString("file", "name", room, sizeof room), c.found);
        EXPECT_EQ(seenMsg, MGR_GET_COMMAND_ATTR);
    }
}

// --- commands, devices, text helpers ---------------------------------------------

TEST_F(KitTest, CurrentCommandAndOwnDevice)
{
    const int32_t handle = DrvMakeHandle(1, 5);
    const int32_t other = DrvMakeHandle(1, 6);
    EXPECT_FALSE(IsCurrentCommand(&handle)) << "nothing runs";
    SetRunningCommand(handle);
    EXPECT_TRUE(IsCurrentCommand(&handle));
    EXPECT_FALSE(IsCurrentCommand(&other));
    EXPECT_FALSE(IsCurrentCommand(nullptr));
    // 0 stands for no running command, so a handle of 0 must not match even though it equals the
    // stored value.
    const int32_t zero = 0;
    SetRunningCommand(0);
    EXPECT_FALSE(IsCurrentCommand(&zero));

    const int32_t device = 5;
    EXPECT_EQ(IsOwnDevice(&device, 5), 1);
    EXPECT_EQ(IsOwnDevice(&device, 6), 0);
    EXPECT_EQ(IsOwnDevice(nullptr, 5), 0);
}

TEST(KitOpen, InputTableOnlyFromThisEditionsRecord)
{
    TDrvInputTable inputs{DRV_INPUT_COUNT, {DRV_TRUE}, 0};
    // A table with one input too few is refused, since code that indexes up to DRV_INPUT_COUNT
    // would read beyond what the host vouches for.
    TDrvInputTable short7{7, {DRV_TRUE}, 0};
    struct Case
    {
        int32_t cbSize;
        TDrvInputTable *table;
        bool accepted;
    };
    for (const Case c : {Case{DRV_OPEN_SIZE, &inputs, true}, Case{8, &inputs, false}, Case{DRV_OPEN_SIZE, nullptr, false},
                         Case{DRV_OPEN_SIZE, &short7, false}}) {
        SCOPED_TRACE(c.cbSize);
        const TDrvOpenData open{c.cbSize, 0, c.table};
        // The result is the record's own pointer and not a copy, so the table has to outlive its
        // use by the plug-in.
        EXPECT_EQ(OpenInputTable(&open), c.accepted ? c.table : nullptr);
    }
    EXPECT_EQ(OpenInputTable(nullptr), nullptr);
}

TEST(KitHandles, ManagerNumberKeepsHandlesPositiveAcrossTheWrap)
{
    // The manager number fills the upper 15 bits and the sequence the lower 16. The sign bit stays
    // clear because error values have it set, so a caller can tell the two apart by sign. Manager
    // number 1 also keeps a wrapped sequence from giving 0, which would mean no handle.
    EXPECT_EQ(DrvMakeHandle(1, 0xFFFF), 0x1FFFF);
    EXPECT_EQ(DrvMakeHandle(1, 0x10000), 0x10000) << "the sequence wraps to 0, the handle does not";
    EXPECT_EQ(DrvMakeHandle(0x7FFF, 0xFFFF), 0x7FFFFFFF);
    EXPECT_EQ(DrvMakeHandle(0xFFFF, 1), 0x7FFF0001) << "15 bits of manager number";
}

TEST(KitText, WideToUtf8CutsOnlyAtCharacterBoundaries)
{
    const char16_t *text = u"a\u00E9\u20AC\U0001F600"; // 1 + 2 + 3 + 4 bytes
    struct Case
    {
        int32_t room;
        const char *expected;
    };
    // The room includes the terminator. Room 3 leaves one free byte after "a", too little for the
    // two-byte character, so the result stays "a"; room 4 takes it. The last character is a
    // surrogate pair in UTF-16 that becomes 4 bytes, so the whole text needs 10 + 1.
    const Case cases[] = {
        {1, ""},
        {2, "a"},
        {3, "a"},
        {4, "a\xC3\xA9"},
        {6, "a\xC3\xA9"},
        {7, "a\xC3\xA9\xE2\x82\xAC"},
        {10, "a\xC3\xA9\xE2\x82\xAC"},
        {11, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.room);
        std::vector<char> room(size_t(c.room) + 1, 'X');
        EXPECT_EQ(WideToUtf8(text, room.data(), c.room), int32_t(std::strlen(c.expected)));
        EXPECT_STREQ(room.data(), c.expected);
        EXPECT_EQ(room[size_t(c.room)], 'X');
    }
    char room[8];
    // An unpaired surrogate becomes the replacement character of 3 bytes, and the letter behind it
    // is kept: 1 + 3 + 1 = 5.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b', 0};
    EXPECT_EQ(WideToUtf8(lone, room, sizeof room), 5);
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    EXPECT_STREQ(room, "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(WideToUtf8(nullptr, room, sizeof room), 0);
    EXPECT_STREQ(room, "");
}

TEST(KitText, ResourcesAndLanguage)
{
    char room[64];
    EXPECT_STREQ(LoadResText(100, room, sizeof room), "Overlapping use of device interface");
    EXPECT_STREQ(LoadResText(DE_EXCEPTION, room, sizeof room), "Exception");
    EXPECT_STREQ(LoadResText(13, room, sizeof room), "");
    // This function cuts a text to the room, 11 characters and the terminator here, whereas
    // FormatErrorText leaves out a text that does not fit.
    EXPECT_STREQ(LoadResText(100, room, 12), "Overlapping");
    EXPECT_EQ(GetLanguageID(), 9);
}

// --- debounce -------------------------------------------------------------------

TEST(KitClamp, Bounds)
{
    // The order of arguments is lower bound, upper bound, value.
    EXPECT_EQ(Clamp(0, 9999, 12000), 9999);
    EXPECT_EQ(Clamp(0, 9999, -1), 0);
    EXPECT_EQ(Clamp(0, 9999, 5), 5);
}

TEST_F(KitTest, DebounceSettingsAreClamped)
{
    connect();
    hostHandler = [](int32_t, intptr_t data) {
        auto *request = reinterpret_cast<TDrvSettingRequest *>(data);
        // The -1 has to be clamped while it is still signed. Stored directly in the unsigned
        // minimum, it would become a wait of about 49 days.
        request->nValue = std::string(request->szName) == "minimumdown" ? 12000 : -1;
        return 1;
    };
    TKeyState state;
    // A leftover reported key shows that reading the settings also resets the key state.
    state.reported = 3;
    EXPECT_TRUE(ReadDebounceSettings(state));
    EXPECT_EQ(state.minimumDown, 9999u);
    EXPECT_EQ(state.minimumUp, 0u);
    EXPECT_EQ(state.reported, 0);
}

namespace {

// A step of a debounce scenario: a raw key change, a reset, or a tick that
// the host sends every 50 ms.
struct Step
{
    enum Kind { Press, Release, Tick, Reset } kind;
    uint32_t time;
    int32_t input = 0;
};

// Times are kept relative to the scenario's base, so one expected list serves both bases.
struct Event
{
    uint32_t time;
    int32_t input;
    bool pressed;
    bool operator==(const Event &o) const { return time == o.time && input == o.input && pressed == o.pressed; }
};

std::ostream &operator<<(std::ostream &out, const Event &e)
{
    return out << "{" << e.time << ", " << e.input << (e.pressed ? " down}" : " up}");
}

std::vector<Event> runScenario(uint32_t minDown, uint32_t minUp, uint32_t base, const std::vector<Step> &steps)
{
    TKeyState state;
    state.minimumDown = minDown;
    state.minimumUp = minUp;
    std::vector<Event> events;
    for (const Step &s : steps) {
        // Unsigned addition wraps on purpose: with base 0xFFFFFF00, step 250 is still below the
        // wrap and step 300 becomes tick 44.
        const uint32_t t = base + s.time;
        switch (s.kind) {
        case Step::Press: SetKeyState(state, s.input, true, t); break;
        case Step::Release: SetKeyState(state, s.input, false, t); break;
        case Step::Reset: ResetKeyState(state, t); break;
        case Step::Tick: {
            // The record starts with non-zero values, so TakeKeyEvent has to write it on each
            // tick. nInput 0 means nothing to report, and the time is set even then.
            TDrvInputEvent event{7, 7, 7, 0, 0};
            TakeKeyEvent(state, t, event);
            EXPECT_EQ(event.dwTime, t);
            if (event.nInput != 0)
                events.push_back({s.time, event.nInput, (event.nFlags & DRV_EVENT_PRESSED) != 0});
            break;
        }
        }
    }
    return events;
}

std::vector<Step> withTicks(std::vector<Step> steps, uint32_t until)
{
    for (uint32_t t = 50; t <= until; t += 50)
        steps.push_back({Step::Tick, t});
    // At equal times a key change goes before the tick, so a press at 50 is already seen by tick
    // 50. The sort is stable because changes at the same time must keep the order in which the
    // scenario lists them.
    std::stable_sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) {
        return a.time < b.time || (a.time == b.time && a.kind != Step::Tick && b.kind == Step::Tick);
    });
    return steps;
}

} // namespace

TEST(KitDebounce, Scenarios)
{
    using S = Step;
    struct Case
    {
        const char *name;
        uint32_t minDown, minUp;
        std::vector<Step> steps;
        std::vector<Event> events;
    };
    // A press at 10 with minimum down 100 is due at 110 and reported by tick 150; its release at
    // 160 is due at 210 and reported by tick 250. A tick delivers at most one event, so a tap from
    // 60 to 65 gives its press at 100 and its release at 150. A tap from 55 to 90 lasted 35 ms and
    // passes a minimum of 30, while one ending at 80 lasted 25 and is dropped.
    const Case cases[] = {
        {"a press and a release each after their minimum", 100, 50,
         {{S::Press, 10, 1}, {S::Release, 160, 1}},
         {{150, 1, true}, {250, 1, false}}},
        {"a press and a release that last exactly their minimum", 100, 50,
         {{S::Press, 50, 1}, {S::Release, 200, 1}},
         {{150, 1, true}, {250, 1, false}}},
        {"a press shorter than minimum down is never reported", 100, 50,
         {{S::Press, 10, 2}, {S::Release, 60, 2}},
         {}},
        {"a release and new press within minimum up is one long press", 100, 50,
         {{S::Press, 0, 1}, {S::Release, 120, 1}, {S::Press, 140, 1}, {S::Release, 260, 1}},
         {{100, 1, true}, {350, 1, false}}},
        {"a second key while the first is held is ignored", 100, 50,
         {{S::Press, 0, 1}, {S::Press, 20, 2}, {S::Release, 110, 2}, {S::Release, 130, 1}},
         {{100, 1, true}, {200, 1, false}}},
        {"another key while a press is reported waits for its release", 0, 50,
         {{S::Press, 0, 1}, {S::Release, 60, 1}, {S::Press, 70, 3}, {S::Press, 160, 3}},
         {{50, 1, true}, {150, 1, false}, {200, 3, true}}},
        {"a reset while a press is reported releases it minimum up later", 100, 50,
         {{S::Press, 0, 4}, {S::Reset, 120}},
         {{100, 4, true}, {200, 4, false}}},
        {"no minimum: the next tick reports", 0, 0,
         {{S::Press, 10, 5}, {S::Release, 60, 5}},
         {{50, 5, true}, {100, 5, false}}},
        {"input 0 and below is ignored", 0, 0,
         {{S::Press, 10, 0}, {S::Press, 10, -1}},
         {}},
        {"a tap between two ticks is one press and its release", 0, 0,
         {{S::Press, 60, 1}, {S::Release, 65, 1}},
         {{100, 1, true}, {150, 1, false}}},
        {"a tap between ticks that lasted minimum down", 30, 0,
         {{S::Press, 55, 2}, {S::Release, 90, 2}},
         {{100, 2, true}, {150, 2, false}}},
        {"a tap between ticks shorter than minimum down", 30, 0,
         {{S::Press, 55, 2}, {S::Release, 80, 2}},
         {}},
        {"a tap's release comes minimum up after it", 0, 100,
         {{S::Press, 60, 3}, {S::Release, 70, 3}},
         {{100, 3, true}, {200, 3, false}}},
        {"a tap that bounces within minimum up is one long press", 0, 100,
         {{S::Press, 60, 3}, {S::Release, 70, 3}, {S::Press, 80, 3}, {S::Release, 220, 3}},
         {{100, 3, true}, {350, 3, false}}},
        {"another key after a tap waits for the tap's release", 0, 0,
         {{S::Press, 60, 1}, {S::Release, 65, 1}, {S::Press, 70, 2}, {S::Press, 170, 2}},
         {{100, 1, true}, {150, 1, false}, {200, 2, true}}},
        {"a tap while another key is reported is ignored", 0, 0,
         {{S::Press, 10, 1}, {S::Press, 60, 2}, {S::Release, 70, 2}, {S::Release, 120, 1}},
         {{50, 1, true}, {150, 1, false}}},
        {"a reset drops a tap not yet reported", 0, 0,
         {{S::Press, 60, 4}, {S::Release, 70, 4}, {S::Reset, 80}},
         {}},
    };
    // Once from 0 and once just before the tick wraps around.
    for (const uint32_t base : {0u, 0xFFFFFF00u}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", base " << base);
            // Ticks run on to 400, past the last expected event, so a surplus event would be
            // caught as well.
            EXPECT_EQ(runScenario(c.minDown, c.minUp, base, withTicks(c.steps, 400)), c.events);
        }
    }
}

// The input thread stamps a change with the time it happened, and may record
// it while the host is already delivering an earlier tick: such a change is
// judged by the next tick, never as one 49 days old.
TEST(KitDebounce, ChangesStampedAfterTheTickWaitForTheNextTick)
{
    struct Case
    {
        const char *name;
        uint32_t minDown, minUp;
        std::vector<Step> steps; // a Tick step's time is the tick it delivers
        std::vector<Event> events;
    };
    using S = Step;
    // In the first case the press is stamped 105 and the tick says 100. Plain unsigned subtraction
    // would give 4294967291 ms and report a press at once; the key was in fact held for 150 ms of
    // the required 1000, so no event may appear.
    const Case cases[] = {
        {"a press 5 ms after the tick", 1000, 0,
         {{S::Tick, 100}, {S::Press, 105, 1}, {S::Tick, 100}, {S::Tick, 150}, {S::Release, 255, 1}, {S::Tick, 300},
          {S::Tick, 1200}},
         {}},
        {"a press and release after the tick", 0, 0,
         {{S::Press, 105, 1}, {S::Release, 110, 1}, {S::Tick, 100}, {S::Tick, 150}, {S::Tick, 200}},
         {{150, 1, true}, {200, 1, false}}},
        {"a release within minimum up, read after the tick", 0, 500,
         {{S::Press, 10, 2}, {S::Tick, 50}, {S::Release, 105, 2}, {S::Tick, 100}, {S::Press, 120, 2},
          {S::Tick, 150}, {S::Tick, 700}},
         {{50, 2, true}}},
    };
    for (const uint32_t base : {0u, 0xFFFFFF00u}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", base " << base);
            // The steps are passed as listed, without withTicks: its sort by time would put the
            // late-delivered ticks back in front of the changes.
            EXPECT_EQ(runScenario(c.minDown, c.minUp, base, c.steps), c.events);
        }
    }
    // The first argument is the current tick and the second the time to reach. Equal counts as
    // reached, and 5 lies 21 ms after 0xFFFFFFF0 across the wrap.
    EXPECT_TRUE(TickReached(100, 100));
    EXPECT_TRUE(TickReached(5, 0xFFFFFFF0u));
    EXPECT_FALSE(TickReached(100, 101));
}
