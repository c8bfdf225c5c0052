#pragma once
// How often each entry was focused since the last reset, by entry key
// ("<id>@<subindex>"), keys compared ignoring case.
#include <cstdint>
#include <string>
#include <vector>

namespace korvel::cyclera {

// Entry keys and texts the plug-in keeps hold at most this many bytes.
inline constexpr size_t kKeyBytes = 199;

class TVisitTable
{
public:
    // Counts a visit of `key` and answers its count; an empty key counts
    // nothing and answers 0.
    int32_t Visit(const std::string &key);
    void Clear() noexcept { m_entries.clear(); }

private:
    struct TEntry
    {
        std::string key;
        int32_t count = 0;
    };
    std::vector<TEntry> m_entries;
};

} // namespace korvel::cyclera
