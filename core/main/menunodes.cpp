/*
 * Finds entries, objects and menus by walking the configuration tree. The deep searches give a
 * predicate to firstDescendant, which steps through the scope with nextInScope and returns the
 * first match in document order; FindObjectById looks only at the list's own children. A null node
 * means not found, and an empty id or variable name ends a search before it starts.
 */
#include "core/main/menunodes.h"

#include "core/config/nodehelpers.h"

#include <string>

namespace korvel {

namespace {

// The next element after `node` in document order inside `scope`; children
// first.
xml::Node nextInScope(xml::Node node, xml::Node scope)
{
    if (xml::Node child = node.first_child())
        return child;
    // Climbs until an ancestor has a next sibling. Stopping at `scope` keeps the walk out of what
    // follows it: from the last child of menu A the walk goes up to A and on to its sibling B, but
    // never past the list that holds both.
    while (node && node != scope) {
        if (xml::Node sibling = node.next_sibling())
            return sibling;
        node = node.parent();
    }
    return {};
}

template <class Predicate>
xml::Node firstDescendant(xml::Node scope, Predicate &&matches)
{
    if (!scope)
        return {};
    for (xml::Node n = scope.first_child(); n; n = nextInScope(n, scope))
        if (n.type() == pugi::node_element && matches(n))
            return n;
    return {};
}

} // namespace

xml::Node FindDescendantById(xml::Node scope, std::string_view elementName, const QString &id)
{
    if (id.isEmpty())
        return {};
    const std::string wanted = id.toStdString();
    return firstDescendant(scope, [&](xml::Node n) {
        if (!xml::NameIs(n, elementName))
            return false;
        const xml::Attribute attr = xml::FindAttribute(n, "id");
        return attr && xml::SameText(std::string_view(attr.value()), wanted);
    });
}

xml::Node FindEntryById(xml::Node scope, const QString &id)
{
    return FindDescendantById(scope, "entry", id);
}

xml::Node FindObjectById(xml::Node objectList, const QString &id)
{
    if (id.isEmpty())
        return {};
    return xml::ChildByAttribute(objectList, "object", "id", id);
}

// The first menu, at any depth, whose `fromto` holds `value` under `name`; menus without a
// `fromto` are passed over.
xml::Node FindMenuWithVariable(xml::Node menuList, const QString &name, const QString &value)
{
    if (name.isEmpty())
        return {};
    const std::string variable = name.toStdString();
    return firstDescendant(menuList, [&](xml::Node n) {
        if (!xml::NameIs(n, "menu"))
            return false;
        const xml::Node fromTo = xml::Child(n, "fromto");
        return fromTo && xml::SameText(ReadChildText(fromTo, variable), value);
    });
}

bool IsMenuOfList(xml::Node menuList, xml::Node node)
{
    if (!menuList || !node)
        return false;
    // `node` is only compared, and the name is read from the walked element, so a handle whose
    // element has gone simply matches nothing.
    return bool(firstDescendant(menuList,
                                [node](xml::Node n) { return n == node && xml::NameIs(n, "menu"); }));
}

bool IsObjectEntry(xml::Node entry) { return xml::AttributeIs(entry, "type", "object"); }

bool IsGroupEntry(xml::Node entry) { return xml::AttributeIs(entry, "type", "group"); }

} // namespace korvel
