/*
 * Stores news lines in the order they are added.
 */
#include "intdrivers/news/rsslines.h"

namespace korvel {

bool TRSSLineList::AddLine(const QString &header, const QString &content, const QString &address,
                           const QString &id)
{
    // An address alone makes no line, and Count() stays unchanged.
    if (header.isEmpty() && content.isEmpty())
        return false;
    m_lines.append(TRSSLine{header, content, address, id});
    return true;
}

} // namespace korvel
