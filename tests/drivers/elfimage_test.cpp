// The look at a library file before the loader maps it, on a real library
// of the build: cut short at many places, and with headers that contradict
// themselves.
#include "core/drivers/elfimage.h"

#include "support/testsupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>

#include <elf.h>

#include <cstring>
#include <functional>

using namespace korvel;
using Kind = TElfImage::Kind;

namespace {

// A file that cannot be opened gives an empty array. Each test asserts on the size or on
// Kind::Whole before going further, so a missing library stops the test there instead of reaching
// the raw reads below.
QByteArray helperLibrary()
{
    QFile file(test::binDir() + QStringLiteral("/libAuxilo.so"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TElfImage check(const QByteArray &bytes)
{
    return CheckElfImage({reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())});
}

// Copies the record out with memcpy, because an offset in the file need not be aligned for T. The
// offset is not checked: offset + sizeof(T) has to lie inside bytes, and T has to be trivially
// copyable.
template <class T>
T recordAt(const QByteArray &bytes, uint64_t offset)
{
    T record;
    std::memcpy(&record, bytes.constData() + offset, sizeof record);
    return record;
}

template <class T>
void putRecord(QByteArray &bytes, uint64_t offset, const T &record)
{
    // The non-const data() detaches the implicitly shared array first, so a change made to a
    // test's copy never reaches the library bytes it was copied from.
    std::memcpy(bytes.data() + offset, &record, sizeof record);
}

// The program header of the first segment of `type`, and where it is.
std::pair<Elf64_Phdr, uint64_t> segmentOf(const QByteArray &bytes, uint32_t type)
{
    const auto header = recordAt<Elf64_Ehdr>(bytes, 0);
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        const uint64_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
        const auto segment = recordAt<Elf64_Phdr>(bytes, at);
        if (segment.p_type == type)
            return {segment, at};
    }
    // Without a match the pair is value-initialised: a zeroed header at offset 0. Offset 0 is
    // where the ELF header lies, so a caller must ask for a segment type that the library has, as
    // the tests do with PT_LOAD and PT_DYNAMIC.
    return {};
}

} // namespace

TEST(ElfImage, WholeLibraryNamesWhatItNeeds)
{
    const QByteArray whole = helperLibrary();
    ASSERT_GT(whole.size(), 8000);
    const TElfImage image = check(whole);
    EXPECT_EQ(image.kind, Kind::Whole);
    EXPECT_GT(image.required, 8000u);
    EXPECT_LE(image.required, uint64_t(whole.size()));
    EXPECT_THAT(image.needed, testing::Contains("libc.so.6"));
}

// What the loader needs ends at the last byte of the last loadable segment:
// the section tables behind it may be missing, one byte less may not.
TEST(ElfImage, CutLibraryIsIncompleteUpToItsLastLoadedByte)
{
    const QByteArray whole = helperLibrary();
    const TElfImage full = check(whole);
    ASSERT_EQ(full.kind, Kind::Whole);
    const auto required = qsizetype(full.required);
    struct Case
    {
        qsizetype size;
        Kind kind;
    };
    // The identification bytes at the start of an ELF file number 16, so 15 bytes are still no ELF
    // file, while 40 bytes hold them but not the full 64-byte header. The last two sizes differ by
    // one byte and pin the exact border.
    const Case cases[] = {
        {0, Kind::NotElf},   {15, Kind::NotElf},  // the loader finds it too short itself
        {40, Kind::Incomplete},                   // inside the ELF header
        {100, Kind::Incomplete},                  // inside the program headers
        {1000, Kind::Incomplete},  {3000, Kind::Incomplete},         {8000, Kind::Incomplete},
        {whole.size() / 2, Kind::Incomplete},     {required - 1, Kind::Incomplete},
        {required, Kind::Whole},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const TElfImage image = check(whole.left(c.size));
        EXPECT_EQ(image.kind, c.kind);
        if (c.kind == Kind::Incomplete) {
            // The size asked for must exceed what was given, also where the cut falls inside the
            // headers and the segments cannot be read yet.
            EXPECT_GT(image.required, uint64_t(c.size));
            EXPECT_TRUE(image.needed.empty());
        }
    }
}

TEST(ElfImage, ContradictoryHeadersAreDamagedAndForeignFilesLeftToTheLoader)
{
    const QByteArray whole = helperLibrary();
    ASSERT_EQ(check(whole).kind, Kind::Whole);
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> change;
        Kind kind;
    };
    const Case cases[] = {
        {"program header size", [](QByteArray &b) {
             auto h = recordAt<Elf64_Ehdr>(b, 0);
             // A 64-bit program header takes 56 bytes; 32 is the size of the 32-bit one and
             // contradicts the file's class.
             h.e_phentsize = 32;
             putRecord(b, 0, h);
         }, Kind::Damaged},
        {"program headers wrap around", [](QByteArray &b) {
             auto h = recordAt<Elf64_Ehdr>(b, 0);
             // This is 2^64 - 9. Adding even one header of 56 bytes wraps around to 47, which a
             // plain comparison of the end with the file size would accept.
             h.e_phoff = ~uint64_t(0) - 8;
             putRecord(b, 0, h);
         }, Kind::Damaged},
        {"segment wraps around", [](QByteArray &b) {
             auto [load, at] = segmentOf(b, PT_LOAD);
             load.p_offset = ~uint64_t(0) - 8;
             putRecord(b, at, load);
         }, Kind::Damaged},
        {"segment past the end", [](QByteArray &b) {
             auto [load, at] = segmentOf(b, PT_LOAD);
             // One byte more than the file holds ends past it whatever p_offset is, and without
             // overflow. That looks like a file cut short, hence Incomplete and not Damaged.
             load.p_filesz = uint64_t(b.size()) + 1;
             putRecord(b, at, load);
         }, Kind::Incomplete},
        {"needed name outside the string table", [](QByteArray &b) {
             auto [dynamic, at] = segmentOf(b, PT_DYNAMIC);
             // The entries are found through the file offset of the segment. The first DT_NEEDED
             // is changed and the return leaves any later ones as they are.
             for (uint64_t e = dynamic.p_offset; e < dynamic.p_offset + dynamic.p_filesz; e += sizeof(Elf64_Dyn)) {
                 auto entry = recordAt<Elf64_Dyn>(b, e);
                 if (entry.d_tag == DT_NEEDED) {
                     entry.d_un.d_val = 0x7FFFFFFF;
                     putRecord(b, e, entry);
                     return;
                 }
             }
         }, Kind::Damaged},
        {"dynamic section outside the segments", [](QByteArray &b) {
             auto [dynamic, at] = segmentOf(b, PT_DYNAMIC);
             // The file offset stays valid; just the address now lies in no loadable segment.
             dynamic.p_vaddr = ~uint64_t(0) - 0x1000;
             putRecord(b, at, dynamic);
         }, Kind::Damaged},
        {"no program headers: nothing to map, left to the loader", [](QByteArray &b) {
             auto h = recordAt<Elf64_Ehdr>(b, 0);
             h.e_phnum = 0;
             putRecord(b, 0, h);
         }, Kind::Whole},
        {"32-bit class", [](QByteArray &b) { b[EI_CLASS] = char(ELFCLASS32); }, Kind::NotElf},
        {"no ELF at all", [](QByteArray &b) { b = QByteArray("not a library"); }, Kind::NotElf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = whole;
        c.change(bytes);
        // Guards against a change that found nothing to alter, such as a search without a
        // DT_NEEDED hit, which would leave the case testing the intact library.
        ASSERT_NE(bytes, whole);
        const TElfImage image = check(bytes);
        EXPECT_EQ(image.kind, c.kind);
        EXPECT_TRUE(image.needed.empty());
    }
}
