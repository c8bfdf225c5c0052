#pragma once
// What the dynamic loader would map of a library file, checked against the
// bytes the file really has.
//
// The loader maps every loadable segment as the program headers describe it
// and clears the rest of its last page; a segment that reaches past the end
// of the file (a copy or an update that was cut short) makes that first
// touch kill the whole process with SIGBUS, long before dlopen could answer
// with an error. So a library is looked at before the loader sees it.
#include <cstdint>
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

// Reads the ELF header, the program headers and the dynamic section of the
// whole contents of a file. Any bytes at all are safe to give.
TElfImage CheckElfImage(std::span<const unsigned char> image);

} // namespace korvel
