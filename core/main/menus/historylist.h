#pragma once
// The menus that were left, most recent on top: `menuback` and the history
// actions walk back through them. The stack holds non-owning handles into the
// configuration; whoever deletes a menu removes it here first (Delete).
#include "core/common/xml.h"

#include <QList>
#include <QString>

namespace korvel {

class THistoryList
{
public:
    static constexpr int kDefaultMaxCount = 1000;

    THistoryList() = default;

    // Pushes the menu and returns it. Nothing is pushed (and the result is
    // empty) for an empty node or when the menu is already on top; the
    // oldest menus are dropped first so that at most MaxCount remain.
    xml::Node Push(xml::Node menu);
    // The top, removed or kept; empty when the stack is empty.
    xml::Node Pop();
    xml::Node Peek() const;
    // Removes every menu whose `id` equals `menuId` (ignoring case); the rest
    // keep their order.
    void Delete(const QString &menuId);

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    // The menu at a depth below the top (0 is the top); empty when out of range.
    xml::Node AtDepth(int depth) const;
    void Clear() { m_items.clear(); }

    int MaxCount() const { return m_maxCount; }
    // At least 1: a stack that could hold nothing would make Push loop.
    void SetMaxCount(int value) { m_maxCount = value < 1 ? 1 : value; }

private:
    // Oldest first, top last.
    QList<xml::Node> m_items;
    int m_maxCount = kDefaultMaxCount;
};

} // namespace korvel
