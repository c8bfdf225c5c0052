#include "core/main/menus/menunodes.h"

#include "core/config/nodehelpers.h"

#include <string>
#include <type_traits>

namespace korvel {

namespace {

// Walks the elements below `scope` in document order until `matches`
// accepts one. pugixml's own traversal: the walk is the cost of every
// lookup of an entry by id.
template <class Predicate>
class TFirstMatch : public pugi::xml_tree_walker
{
public:
    explicit TFirstMatch(Predicate &matches) : m_matches(matches) {}
    bool for_each(xml::Node &node) override
    {
        if (node.type() == pugi::node_element && m_matches(node)) {
            found = node;
            return false;
        }
        return true;
    }
    xml::Node found;

private:
    Predicate &m_matches;
};

template <class Predicate>
xml::Node firstDescendant(xml::Node scope, Predicate &&matches)
{
    if (!scope)
        return {};
    TFirstMatch<std::remove_reference_t<Predicate>> walker(matches);
    scope.traverse(walker);
    return walker.found;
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
    // Every selection test and move asks for objects: compared in UTF-8,
    // without a text made for each object.
    const std::string wanted = id.toStdString();
    for (xml::Node n : xml::Children(objectList, "object")) {
        const xml::Attribute attr = xml::FindAttribute(n, "id");
        if (attr && xml::SameText(std::string_view(attr.value()), wanted))
            return n;
    }
    return {};
}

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
    return bool(firstDescendant(menuList,
                                [node](xml::Node n) { return n == node && xml::NameIs(n, "menu"); }));
}

bool IsObjectEntry(xml::Node entry) { return xml::AttributeIs(entry, "type", "object"); }

bool IsGroupEntry(xml::Node entry) { return xml::AttributeIs(entry, "type", "group"); }

} // namespace korvel
