// libAuxilo, called as the program and the plug-ins call it.
#include "plugins/helper/auxilo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A size of 0 releases a block and answers null, so null is the expected result there and no sign
// of failure.
TEST(AuxiloBlocks, NewBlocksAreZeroedAndReleased)
{
    auto *block = static_cast<unsigned char *>(VirtualReAlloc(nullptr, 24));
    ASSERT_NE(block, nullptr);
    // Reads a whole page although only 24 bytes were asked for: blocks are expected to come in
    // full pages, zeroed to the end.
    for (size_t i = 0; i < size_t(sysconf(_SC_PAGESIZE)); ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(VirtualReAlloc(block, 0), nullptr);
    EXPECT_EQ(VirtualReAlloc(block, 0), nullptr) << "a released block is no longer known";
    EXPECT_EQ(VirtualReAlloc(nullptr, 0), nullptr);
    EXPECT_EQ(VirtualReAlloc(nullptr, -5), nullptr);
}

// Covers growing, shrinking and an unchanged size, each with a block of its own.
TEST(AuxiloBlocks, ResizingKeepsTheContent)
{
    struct Case
    {
        int32_t from, to;
    };
    for (const Case c : {Case{24, 100000}, Case{100000, 24}, Case{5000, 5000}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto *block = static_cast<unsigned char *>(VirtualReAlloc(nullptr, c.from));
        ASSERT_NE(block, nullptr);
        // The value wraps at 256, so byte 37 holds 259 - 256 = 3. The check below repeats the same
        // cast.
        for (int32_t i = 0; i < c.from; ++i)
            block[i] = static_cast<unsigned char>(i * 7);
        // The block may move, so from here on only `moved` may be used.
        auto *moved = static_cast<unsigned char *>(VirtualReAlloc(block, c.to));
        ASSERT_NE(moved, nullptr);
        for (int32_t i = 0; i < std::min(c.from, c.to); ++i)
            ASSERT_EQ(moved[i], static_cast<unsigned char>(i * 7)) << "byte " << i;
        // Runs only when the block grew: for 24 -> 100000 the bytes 24 to 99999 must be zero.
        for (int32_t i = c.from; i < c.to; ++i)
            ASSERT_EQ(moved[i], 0) << "byte " << i;
        EXPECT_EQ(VirtualReAlloc(moved, 0), nullptr);
    }
}

// Pointers that did not come from VirtualReAlloc get null for a resize as well as for a release,
// and what they point to stays unchanged.
TEST(AuxiloBlocks, ForeignPointersAreRefused)
{
    std::vector<char> heap(64, 'h');
    char stack[16] = "stack";
    for (void *foreign : {static_cast<void *>(heap.data()), static_cast<void *>(stack)}) {
        EXPECT_EQ(VirtualReAlloc(foreign, 32), nullptr);
        EXPECT_EQ(VirtualReAlloc(foreign, 0), nullptr);
    }
    EXPECT_EQ(heap[0], 'h');
    EXPECT_STREQ(stack, "stack");
}

namespace {

// Points TMPDIR at a new folder for each test and puts the old value back afterwards, so the tests
// do not touch the user's real temporary folder.
class AuxiloTempTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char *base = std::getenv("KORVEL_TEST_TMP");
        fs::path root = base ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(root);
        // mkdtemp writes the final name over the six X, so it needs a writable string, which then
        // holds the path.
        std::string pattern = (root / "auxilo-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        tmp = pattern;
        const char *old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        // Keeps an unset TMPDIR apart from an empty one, since `oldTmp` is empty for both;
        // TearDown unsets the variable only if it was not there before.
        hadTmp = old != nullptr;
        setenv("TMPDIR", tmp.c_str(), 1);
        // For user id 1000 this ends in "/korvel-1000/". The closing slash is part of the expected
        // answer.
        expected = tmp.string() + "/korvel-" + std::to_string(geteuid()) + "/";
    }
    void TearDown() override
    {
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(tmp);
    }

    fs::path tmp;
    std::string expected;
    std::string oldTmp;
    bool hadTmp = false;
};

} // namespace

TEST_F(AuxiloTempTest, PrivateFolderWithTrailingSlash)
{
    char buf[512];
    // The answer is the length without the terminating zero.
    ASSERT_EQ(GetTempDirectory(buf, sizeof buf), int32_t(expected.size()));
    EXPECT_EQ(std::string(buf), expected);
    struct stat st{};
    // lstat does not follow a link in the last part of a path, and the mode must leave group and
    // others no access at all.
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetTempDirectory(buf, sizeof buf), int32_t(expected.size())) << "an existing private folder is used";
}

TEST_F(AuxiloTempTest, RoomTooSmall)
{
    struct Case
    {
        int32_t len;
        const char *after; // the room after the call
    };
    // One more than the text for the terminating zero: a path of 40 characters needs room for 41.
    const int32_t exact = int32_t(expected.size()) + 1;
    // A length of 0 or 1 leaves the room as it was, while one byte too few yields an empty string.
    // The null in the last row marks the case that succeeds.
    const Case cases[] = {{0, "untouched"}, {1, "untouched"}, {exact - 1, ""}, {exact, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        std::vector<char> buf(512, '\0');
        std::strcpy(buf.data(), "untouched");
        const int32_t answer = GetTempDirectory(buf.data(), c.len);
        if (c.after) {
            EXPECT_EQ(answer, 0);
            EXPECT_STREQ(buf.data(), c.after);
        } else {
            EXPECT_EQ(answer, int32_t(expected.size()));
            EXPECT_EQ(std::string(buf.data()), expected);
        }
    }
    EXPECT_EQ(GetTempDirectory(nullptr, 100), 0);
}

TEST_F(AuxiloTempTest, UnsafeFolderIsNotUsed)
{
    // Without the slash the name stands for the entry itself, which may be a link or a file here.
    const std::string folder = expected.substr(0, expected.size() - 1);
    struct Case
    {
        const char *name;
        void (*make)(const std::string &path, const fs::path &tmp);
    };
    // chmod follows mkdir because the process's umask can take bits away from the mode given to
    // mkdir.
    const Case cases[] = {
        {"open to others", [](const std::string &p, const fs::path &) { mkdir(p.c_str(), 0777), chmod(p.c_str(), 0777); }},
        {"a link to another folder",
         [](const std::string &p, const fs::path &tmp) {
             fs::create_directory(tmp / "elsewhere");
             // The target has the private mode, so the link itself is the only thing left to
             // refuse.
             chmod((tmp / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(tmp / "elsewhere", p);
         }},
        {"a plain file", [](const std::string &p, const fs::path &) { fclose(fopen(p.c_str(), "w")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        c.make(folder, tmp);
        char buf[512] = "untouched";
        EXPECT_EQ(GetTempDirectory(buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "");
        fs::remove_all(folder);
        // Removing the link leaves its target in place, so the target is removed separately.
        fs::remove_all(tmp / "elsewhere");
    }
}

// Each call copies the text before the delimiter into `room` and answers the position behind it,
// or null once no delimiter is left. In "R1>C2" the delimiter is at index 2, hence src + 3.
TEST(AuxiloText, StrGetTok)
{
    char room[16];
    const char *src = "R1>C2";
    const char *next = StrGetTok(src, room, '>');
    EXPECT_STREQ(room, "R1");
    ASSERT_EQ(next, src + 3);
    EXPECT_EQ(StrGetTok(next, room, '>'), nullptr);
    EXPECT_STREQ(room, "C2");

    // 0x12C has the low byte 0x2C, a comma. The answer ",b" still starts with the second comma, so
    // an empty field is not skipped.
    EXPECT_STREQ(StrGetTok("a,,b", room, 0x12C), ",b") << "only the low byte is the delimiter";
    EXPECT_STREQ(room, "a");
    EXPECT_STREQ(StrGetTok(">x", room, '>'), "x");
    EXPECT_STREQ(room, "");
    EXPECT_EQ(StrGetTok("", room, '>'), nullptr);
    EXPECT_STREQ(room, "");
    EXPECT_EQ(StrGetTok("abc", room, 0), nullptr);
    EXPECT_STREQ(room, "abc");
}

TEST(AuxiloText, StrTrim)
{
    struct Case
    {
        const char *in, *out;
    };
    const Case cases[] = {
        {" \tabc \r\n", "abc"}, {"    ", ""}, {"", ""}, {"a b", "a b"}, {"\n\nx", "x"}, {"x\t", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // Trimming works in place, so each text is copied out of its literal first. The answer is
        // the same pointer, which means that leading blanks go by moving the rest to the front.
        std::string text = c.in;
        char *s = text.data();
        EXPECT_EQ(StrTrim(s), s);
        EXPECT_STREQ(s, c.out);
    }
    EXPECT_EQ(StrTrim(nullptr), nullptr);
}

TEST(AuxiloText, DecToHexBuff)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    struct Case
    {
        int32_t len;
        const char *out;
        int32_t answer;
    };
    // The answer is twice the length even when that is negative: -4 gives -8 and an empty text.
    for (const Case c : {Case{3, "00AB7F", 6}, Case{1, "00", 2}, Case{0, "", 0}, Case{-4, "", -8}}) {
        SCOPED_TRACE(c.len);
        char room[16];
        // Filling the room first makes sure that the terminating zero comes from the call, also
        // for length 0.
        std::memset(room, 'X', sizeof room);
        EXPECT_EQ(DecToHexBuff(bytes, room, c.len), c.answer);
        EXPECT_STREQ(room, c.out);
    }
}

TEST(AuxiloSystem, OSLevel)
{
    EXPECT_EQ(GetOSLevel(), 3);
}
