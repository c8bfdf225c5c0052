#pragma once
// Screen objects that a telephone driver writes call information into: role
// lists of object ids (missed and refused calls, call memory, ring text),
// the text of a call list, and the seam through which a driver reaches the
// screen. Objects are kept by id and looked up when written, so an object
// deleted meanwhile is simply skipped.
#include "core/common/lastused.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

namespace korvel {

// What a driver needs of the main form's screen.
struct TDriverScreen
{
    // Shows `text` in the icon of object `id` on the current screen, if any.
    std::function<void(const QString &id, const QString &text)> setIconText;
    // The configuration's object text (SetObjectText; "0" is the current
    // entry's object).
    std::function<bool(const QString &id, const QString &text)> setObjectText;
    // The configuration has an object list.
    std::function<bool()> hasObjectList;
    // Brings the main window to the front.
    std::function<void()> forceToFront;
};

// The main form's screen.
TDriverScreen MainFormScreen();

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
// A call-list entry: the time in the system's long time format, ": " and
// `who`.
QString CallListEntry(QTime time, const QString &who);

} // namespace korvel
