/*
 * Keeps a bounded stack of menu handles, dropping from the front and pushing and popping at the
 * back.
 */
#include "core/main/menus/historylist.h"

namespace korvel {

xml::Node THistoryList::Push(xml::Node menu)
{
    if (!menu)
        return {};
    if (!m_items.isEmpty() && m_items.last() == menu)
        return {};
    // A loop, since the limit may have been lowered below the present count.
    while (!m_items.isEmpty() && m_items.size() >= m_maxCount)
        m_items.removeFirst();
    m_items.append(menu);
    return menu;
}

xml::Node THistoryList::Pop()
{
    if (m_items.isEmpty())
        return {};
    return m_items.takeLast();
}

xml::Node THistoryList::Peek() const
{
    return m_items.isEmpty() ? xml::Node() : m_items.last();
}

xml::Node THistoryList::AtDepth(int depth) const
{
    if (depth < 0 || depth >= m_items.size())
        return {};
    // With three menus, depth 0 reads index 2 and depth 2 index 0.
    return m_items.at(m_items.size() - 1 - depth);
}

void THistoryList::Delete(const QString &menuId)
{
    // Reads each handle's `id`, so the menus must still exist.
    m_items.removeIf([&menuId](xml::Node menu) {
        return xml::SameText(xml::AttributeText(menu, "id"), menuId);
    });
}

} // namespace korvel
