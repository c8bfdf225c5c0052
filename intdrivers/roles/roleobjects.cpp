/*
 * Keeps the ids of screen objects sorted and free of duplicates, writes one text to all of them
 * through the screen's callback, and builds the HTML list and the timed entries that call lists
 * show.
 */
#include "intdrivers/roles/roleobjects.h"

#include "core/common/xml.h"

#include <QLocale>

#include <algorithm>

namespace korvel {

void TRoleList::Add(const QString &id)
{
    if (id.isEmpty() || Contains(id))
        return;
    // Gives the first place whose id is not smaller, so the insert keeps the order: "B2" goes
    // between "a1" and "C3".
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id, [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    m_ids.insert(at, id);
}

void TRoleList::Remove(const QString &id)
{
    m_ids.removeIf([&](const QString &known) { return xml::SameText(known, id); });
}

bool TRoleList::Contains(const QString &id) const
{
    return std::any_of(m_ids.begin(), m_ids.end(),
                       [&](const QString &known) { return xml::SameText(known, id); });
}

void TRoleList::WriteText(const TDriverScreen &screen, const QString &text) const
{
    // Without a callback there is no screen to write to, and the call does nothing.
    if (!screen.setIconText)
        return;
    for (const QString &id : m_ids)
        screen.setIconText(id, text);
}

QString CallListText(const TLastUsed &list)
{
    QString text = QStringLiteral("<ul>");
    for (int i = 0; i < list.Count(); ++i) {
        const QString entry = list.GetEntry(i);
        if (!entry.isEmpty())
            text += QStringLiteral("<li>") + entry + QStringLiteral("</li>");
    }
    return text + QStringLiteral("</ul>");
}

QString LongTimeText(QTime time)
{
    // The system's long time format without the zone that Qt adds to it.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // "h:mm:ss t" becomes "h:mm:ss " here, and trimmed() takes the blank left at the end.
    format.remove(u't');
    return QLocale::system().toString(time, format.trimmed());
}

QString CallListEntry(QTime time, const QString &who)
{
    return LongTimeText(time) + QStringLiteral(": ") + who;
}

} // namespace korvel
