#include "core/drivers/elfimage.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace korvel {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kHostByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kHostByteOrder = ELFDATA2MSB;
#endif

// The end of `size` bytes from `offset`; none when it wraps.
std::optional<uint64_t> endOf(uint64_t offset, uint64_t size)
{
    if (size > std::numeric_limits<uint64_t>::max() - offset)
        return std::nullopt;
    return offset + size;
}

// `count` bytes of the file at `offset`; false when they do not lie inside
// or cannot be read.
bool readAt(const TElfFile &file, uint64_t offset, void *out, size_t count)
{
    if (offset > file.size || file.size - offset < count)
        return false;
    return count == 0 || file.read(offset, out, count);
}

// A record of the file at `offset`; none when it does not lie inside.
template <class T>
std::optional<T> recordAt(const TElfFile &file, uint64_t offset)
{
    T record;
    if (!readAt(file, offset, &record, sizeof record))
        return std::nullopt;
    return record;
}

// Bytes of the file that a virtual address falls in: from its place in a
// loadable segment to that segment's end.
struct TFileRange
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

std::optional<TFileRange> fileRangeOf(const std::vector<Elf64_Phdr> &loads, uint64_t address)
{
    for (const Elf64_Phdr &load : loads) {
        if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz) {
            const uint64_t into = address - load.p_vaddr;
            return TFileRange{load.p_offset + into, load.p_filesz - into};
        }
    }
    return std::nullopt;
}

// Longer names are no file names; the loader is left to refuse them.
constexpr uint64_t kLongestName = 4096;
// Entries of the dynamic section read at a time.
constexpr uint64_t kDynamicChunk = 64;

// The name at `offset` of a string table; false when it has no end inside
// the table. A name too long for a file name stays empty.
bool readName(const TElfFile &file, const TFileRange &table, uint64_t offset, std::string &name)
{
    if (offset >= table.size)
        return false;
    const uint64_t room = std::min(table.size - offset, kLongestName);
    std::string bytes(size_t(room), '\0');
    if (!readAt(file, table.offset + offset, bytes.data(), bytes.size()))
        return false;
    const size_t end = bytes.find('\0');
    if (end == std::string::npos)
        return room < table.size - offset;
    name = bytes.substr(0, end);
    return true;
}

// The names of the DT_NEEDED entries, read from the dynamic section and the
// string table where the loader will find them in memory; false when they
// are not there. The loadable segments are known to lie inside the file.
bool readNeeded(const TElfFile &file, const Elf64_Phdr &dynamic, const std::vector<Elf64_Phdr> &loads,
                std::vector<std::string> &needed)
{
    const std::optional<TFileRange> entries = fileRangeOf(loads, dynamic.p_vaddr);
    if (!entries)
        return false;
    std::vector<uint64_t> nameOffsets;
    std::optional<uint64_t> tableAddress;
    std::optional<uint64_t> tableSize;
    const uint64_t count = std::min(entries->size, dynamic.p_filesz) / sizeof(Elf64_Dyn);
    std::vector<Elf64_Dyn> chunk;
    bool ended = false;
    for (uint64_t first = 0; first < count && !ended; first += chunk.size()) {
        chunk.resize(size_t(std::min<uint64_t>(count - first, kDynamicChunk)));
        if (!readAt(file, entries->offset + first * sizeof(Elf64_Dyn), chunk.data(), chunk.size() * sizeof(Elf64_Dyn)))
            return false;
        for (const Elf64_Dyn &entry : chunk) {
            ended = entry.d_tag == DT_NULL;
            if (ended)
                break;
            if (entry.d_tag == DT_NEEDED)
                nameOffsets.push_back(entry.d_un.d_val);
            else if (entry.d_tag == DT_STRTAB)
                tableAddress = entry.d_un.d_ptr;
            else if (entry.d_tag == DT_STRSZ)
                tableSize = entry.d_un.d_val;
        }
    }
    if (nameOffsets.empty())
        return true;
    if (!tableAddress)
        return false;
    std::optional<TFileRange> table = fileRangeOf(loads, *tableAddress);
    if (!table)
        return false;
    table->size = std::min(tableSize.value_or(table->size), table->size);
    for (const uint64_t offset : nameOffsets) {
        std::string name;
        if (!readName(file, *table, offset, name))
            return false;
        if (!name.empty())
            needed.push_back(std::move(name));
    }
    return true;
}

} // namespace

TElfImage CheckElfImage(const TElfFile &file)
{
    TElfImage result;
    unsigned char ident[EI_NIDENT];
    if (!file.read || !readAt(file, 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0
        || ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != kHostByteOrder)
        return result;
    const auto fail = [&result](TElfImage::Kind kind) {
        result.kind = kind;
        result.needed.clear();
        return result;
    };

    result.required = sizeof(Elf64_Ehdr);
    const std::optional<Elf64_Ehdr> header = recordAt<Elf64_Ehdr>(file, 0);
    if (!header)
        return fail(TElfImage::Kind::Incomplete);
    if (header->e_phnum > 0 && header->e_phentsize != sizeof(Elf64_Phdr))
        return fail(TElfImage::Kind::Damaged);
    const uint64_t tableSize = uint64_t(header->e_phnum) * sizeof(Elf64_Phdr);
    const std::optional<uint64_t> tableEnd = endOf(header->e_phoff, tableSize);
    if (!tableEnd)
        return fail(TElfImage::Kind::Damaged);
    result.required = std::max(result.required, *tableEnd);
    if (result.required > file.size)
        return fail(TElfImage::Kind::Incomplete);
    std::vector<Elf64_Phdr> segments(header->e_phnum);
    if (!readAt(file, header->e_phoff, segments.data(), size_t(tableSize)))
        return fail(TElfImage::Kind::Incomplete);

    std::vector<Elf64_Phdr> loads;
    std::optional<Elf64_Phdr> dynamic;
    for (const Elf64_Phdr &segment : segments) {
        if (segment.p_type == PT_LOAD) {
            const std::optional<uint64_t> end = endOf(segment.p_offset, segment.p_filesz);
            if (!end)
                return fail(TElfImage::Kind::Damaged);
            result.required = std::max(result.required, *end);
            loads.push_back(segment);
        } else if (segment.p_type == PT_DYNAMIC) {
            dynamic = segment;
        }
    }
    if (result.required > file.size)
        return fail(TElfImage::Kind::Incomplete);
    if (dynamic && !readNeeded(file, *dynamic, loads, result.needed))
        return fail(TElfImage::Kind::Damaged);
    result.kind = TElfImage::Kind::Whole;
    return result;
}

TElfImage CheckElfImage(std::span<const unsigned char> image)
{
    return CheckElfImage(TElfFile{image.size(), [image](uint64_t offset, void *out, size_t count) {
                                      std::memcpy(out, image.data() + offset, count);
                                      return true;
                                  }});
}

} // namespace korvel
