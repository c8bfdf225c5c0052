#pragma once
// What the dynamic loader would map of a library file, checked against the
// bytes the file really has.
//
// The loader maps every loadable segment as the program headers describe it
// and clears the rest of its last page; a segment that reaches past the end
// of the file (a copy or an update that was cut short) makes that first
// touch kill the whole process with SIGBUS, long before dlopen could answer
// with an error. So a library is looked at before the loader sees it. Only
// the headers and the names of the needed libraries are read, not the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace korvel {

struct TElfImage
{
    enum class Kind {
        // Not a 64-bit ELF file of this machine's byte order: the loader
        // refuses it itself before it maps anything.
        NotElf,
        // Every part the loader maps lies inside the file.
        Whole,
        // Parts reach past the end of the file: `required` bytes are needed.
        Incomplete,
        // The headers contradict themselves (sizes that wrap, tables outside
        // the parts that are mapped, names without an end).
        Damaged,
    };
    Kind kind = Kind::NotElf;
    // The size the file's header, program headers and loadable segments need.
    uint64_t required = 0;
    // The libraries it needs (DT_NEEDED), in order; only for a whole file.
    std::vector<std::string> needed;
};

// A file of `size` bytes whose bytes `read` copies: `count` bytes from
// `offset` into `out`, false when it cannot. It is asked only for bytes
// inside the size.
struct TElfFile
{
    uint64_t size = 0;
    std::function<bool(uint64_t offset, void *out, size_t count)> read;
};

// Reads the ELF header, the program headers and the dynamic section. Any
// bytes at all are safe to give.
TElfImage CheckElfImage(const TElfFile &file);
// The same for the whole contents of a file in memory.
TElfImage CheckElfImage(std::span<const unsigned char> image);

} // namespace korvel
