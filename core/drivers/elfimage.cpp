#include "core/drivers/elfimage.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace korvel {

namespace {

using Image = std::span<const unsigned char>;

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

// A record of the file at `offset`; none when it does not lie inside.
template <class T>
std::optional<T> recordAt(Image image, uint64_t offset)
{
    if (offset > image.size() || image.size() - offset < sizeof(T))
        return std::nullopt;
    T record;
    std::memcpy(&record, image.data() + offset, sizeof(T));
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

// The names of the DT_NEEDED entries, read from the dynamic section and the
// string table where the loader will find them in memory; false when they
// are not there. The loadable segments are known to lie inside the image.
bool readNeeded(Image image, const Elf64_Phdr &dynamic, const std::vector<Elf64_Phdr> &loads,
                std::vector<std::string> &needed)
{
    const std::optional<TFileRange> entries = fileRangeOf(loads, dynamic.p_vaddr);
    if (!entries)
        return false;
    std::vector<uint64_t> nameOffsets;
    std::optional<uint64_t> table;
    std::optional<uint64_t> tableSize;
    const uint64_t entriesSize = std::min(entries->size, dynamic.p_filesz);
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= entriesSize; at += sizeof(Elf64_Dyn)) {
        const std::optional<Elf64_Dyn> entry = recordAt<Elf64_Dyn>(image, entries->offset + at);
        if (!entry)
            return false;
        if (entry->d_tag == DT_NULL)
            break;
        if (entry->d_tag == DT_NEEDED)
            nameOffsets.push_back(entry->d_un.d_val);
        else if (entry->d_tag == DT_STRTAB)
            table = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_STRSZ)
            tableSize = entry->d_un.d_val;
    }
    if (nameOffsets.empty())
        return true;
    if (!table)
        return false;
    const std::optional<TFileRange> range = fileRangeOf(loads, *table);
    if (!range)
        return false;
    const uint64_t size = std::min(tableSize.value_or(range->size), range->size);
    const char *names = reinterpret_cast<const char *>(image.data() + range->offset);
    for (const uint64_t offset : nameOffsets) {
        if (offset >= size)
            return false;
        const void *end = std::memchr(names + offset, '\0', size - offset);
        if (!end)
            return false;
        needed.emplace_back(names + offset, static_cast<const char *>(end));
    }
    return true;
}

} // namespace

TElfImage CheckElfImage(Image image)
{
    TElfImage result;
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0
        || image[EI_CLASS] != ELFCLASS64 || image[EI_DATA] != kHostByteOrder)
        return result;
    const auto fail = [&result](TElfImage::Kind kind) {
        result.kind = kind;
        result.needed.clear();
        return result;
    };

    result.required = sizeof(Elf64_Ehdr);
    const std::optional<Elf64_Ehdr> header = recordAt<Elf64_Ehdr>(image, 0);
    if (!header)
        return fail(TElfImage::Kind::Incomplete);
    if (header->e_phnum > 0 && header->e_phentsize != sizeof(Elf64_Phdr))
        return fail(TElfImage::Kind::Damaged);
    const std::optional<uint64_t> tableEnd = endOf(header->e_phoff, uint64_t(header->e_phnum) * sizeof(Elf64_Phdr));
    if (!tableEnd)
        return fail(TElfImage::Kind::Damaged);
    result.required = std::max(result.required, *tableEnd);
    if (result.required > image.size())
        return fail(TElfImage::Kind::Incomplete);

    std::vector<Elf64_Phdr> loads;
    std::optional<Elf64_Phdr> dynamic;
    for (uint64_t index = 0; index < header->e_phnum; ++index) {
        const Elf64_Phdr segment = *recordAt<Elf64_Phdr>(image, header->e_phoff + index * sizeof(Elf64_Phdr));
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
    if (result.required > image.size())
        return fail(TElfImage::Kind::Incomplete);
    if (dynamic && !readNeeded(image, *dynamic, loads, result.needed))
        return fail(TElfImage::Kind::Damaged);
    result.kind = TElfImage::Kind::Whole;
    return result;
}

} // namespace korvel
