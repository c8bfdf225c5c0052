// VirtualReAlloc: page-granular blocks of their own mapping. The library
// keeps the size of every block it made, so that it copies no more than the
// old block holds and refuses a pointer it did not make.
#include "plugins/helper/auxilo.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

std::mutex blocksLock;
// Block start -> length of its mapping (whole pages).
std::map<void *, size_t> *blocks()
{
    // Never destroyed: a plug-in may free its block while the program ends.
    static auto *map = new std::map<void *, size_t>;
    return map;
}

size_t pageRounded(size_t size)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

} // namespace

AUXILO_API void *VirtualReAlloc(void *p, int32_t size) noexcept
{
    try {
        std::lock_guard<std::mutex> guard(blocksLock);
        auto *map = blocks();
        auto old = p ? map->find(p) : map->end();
        if (p && old == map->end())
            return nullptr;

        void *block = nullptr;
        if (size > 0) {
            const size_t length = pageRounded(size_t(size));
            void *made = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (made != MAP_FAILED) {
                map->emplace(made, length);
                block = made;
                if (p)
                    std::memcpy(block, p, std::min(size_t(size), old->second));
            }
        }
        if (p) {
            munmap(p, old->second);
            map->erase(old);
        }
        return block;
    } catch (...) {
        return nullptr; // the bookkeeping could not grow: nothing was made
    }
}
