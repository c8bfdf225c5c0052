#pragma once
// Finding menus, entries and objects in the configuration as the menu model
// addresses them. Ids compare ignoring case; an empty id finds nothing.
#include "core/common/xml.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <string_view>

namespace korvel {

// The first element named `elementName` at any depth below `scope`, in
// document order, whose `id` equals `id`.
xml::Node FindDescendantById(xml::Node scope, std::string_view elementName, const QString &id);
// The first `entry` at any depth of a menu or group with that id.
xml::Node FindEntryById(xml::Node scope, const QString &id);
// The direct `object` child of the object list with that id.
xml::Node FindObjectById(xml::Node objectList, const QString &id);
// The direct `menu` child of the menu list with that id.
xml::Node FindMenuById(xml::Node menuList, const QString &id);
// The first `menu` at any depth below the menu list, in document order,
// whose `fromto` has the variable `name` (bare name) with that value,
// ignoring case. A `fromto` without the variable counts as an empty value.
xml::Node FindMenuWithVariable(xml::Node menuList, const QString &name, const QString &value);
// True when `node` is one of the `menu` elements at any depth below the menu
// list. Compares handles only, so it is safe for a handle whose element may
// have been deleted meanwhile.
bool IsMenuOfList(xml::Node menuList, xml::Node node);

// Finds the entries of one menu by id as FindEntryById does, for a run of
// lookups in a menu that stays as it is: the first walks the menu, later ones
// use a map of its entries made once. After any removal of elements it walks
// again.
class TEntryLookup
{
public:
    explicit TEntryLookup(xml::Node menu) : m_menu(menu) {}
    xml::Node Find(const QString &id);

private:
    void learn();

    xml::Node m_menu;
    int m_lookups = 0;
    bool m_learnt = false;
    bool m_indexable = false;
    quint64 m_epoch = 0;
    QHash<QByteArray, xml::Node> m_entries;
};

// The entry's `type` is `object` or `group`.
bool IsObjectEntry(xml::Node entry);
bool IsGroupEntry(xml::Node entry);

// Visits the member entries of a group in document order, the members of a
// member group right after it, until `visit` returns false. A loop, not
// recursion: groups may nest deeper than the call stack reaches.
template <class Visit>
bool ForEachGroupMember(xml::Node group, Visit &&visit)
{
    xml::Node n = xml::NextElementBelow(group, group);
    while (n) {
        if (!xml::NameIs(n, "entry")) {
            n = xml::NextElementAfter(group, n);
            continue;
        }
        if (!visit(n))
            return false;
        n = IsGroupEntry(n) ? xml::NextElementBelow(group, n) : xml::NextElementAfter(group, n);
    }
    return true;
}

} // namespace korvel
