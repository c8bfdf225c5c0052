#pragma once
// Screen objects that a telephone driver writes call information into: role
// lists of object ids (missed and refused calls, call memory, ring text)
// and the text of a call list. Objects are kept by id and looked up when
// written, so an object deleted meanwhile is simply skipped.
#include "core/common/lastused.h"
#include "intdrivers/common/driverscreen.h"

#include <QString>
#include <QStringList>
#include <QTime>

namespace korvel {

// A sorted set of object ids, compared ignoring case.
class TRoleList
{
public:
    void Add(const QString &id);
    void Remove(const QString &id);
    bool Contains(const QString &id) const;
    const QStringList &Ids() const { return m_ids; }
    // Writes `text` into every object of the list that is on screen.
    void WriteText(const TDriverScreen &screen, const QString &text) const;

private:
    QStringList m_ids;
};

// "<ul>", then "<li>" entry "</li>" for each non-empty entry, oldest first,
// then "</ul>".
QString CallListText(const TLastUsed &list);
// `time` in the system's long time format.
QString LongTimeText(QTime time);
// A call-list entry: the time in the system's long time format, ": " and
// `who`.
QString CallListEntry(QTime time, const QString &who);

} // namespace korvel
