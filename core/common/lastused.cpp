/*
 * Adding an entry and changing the limit both end in the same trimming step, so the list fits its
 * limit after either call; clearing keeps the limit.
 */
#include "core/common/lastused.h"

namespace korvel {

void TLastUsed::AddEntry(const QString &entry)
{
    fMyEntries.append(entry);
    Trim();
}

QString TLastUsed::GetEntry(int idx) const
{
    if (idx < 0 || idx >= fMyEntries.size())
        return {};
    return fMyEntries.at(idx);
}

void TLastUsed::Clear()
{
    fMyEntries.clear();
}

void TLastUsed::SetLength(int length)
{
    if (length <= 0)
        return;
    fLength = length;
    Trim();
}

void TLastUsed::Trim()
{
    while (fMyEntries.size() > fLength)
        fMyEntries.removeFirst();
}

} // namespace korvel
