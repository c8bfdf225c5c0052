/*
 * Counts visits per key by linear search; a key keeps the spelling of its first visit until the
 * table is cleared.
 */
#include "plugins/cyclera/visits.h"

#include <strings.h>

namespace korvel::cyclera {

int32_t TVisitTable::Visit(const std::string &key)
{
    if (key.empty())
        return 0;
    for (TEntry &entry : m_entries) {
        if (strcasecmp(entry.key.c_str(), key.c_str()) == 0)
            return ++entry.count;
    }
    m_entries.push_back({key, 1});
    return 1;
}

} // namespace korvel::cyclera
