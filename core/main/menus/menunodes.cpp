#include "core/main/menus/menunodes.h"

#include "core/common/xmlremovals.h"
#include "core/config/nodehelpers.h"
#include "core/main/menus/configindex.h"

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
    TConfigIndex *index = TConfigIndex::Active();
    if (index)
        if (const std::optional<xml::Node> known = index->FindObject(objectList, wanted))
            return *known;
    for (xml::Node n : xml::Children(objectList, "object")) {
        const xml::Attribute attr = xml::FindAttribute(n, "id");
        if (attr && xml::SameText(std::string_view(attr.value()), wanted)) {
            if (index)
                index->FoundByWalk(objectList);
            return n;
        }
    }
    return {};
}

xml::Node FindMenuById(xml::Node menuList, const QString &id)
{
    if (id.isEmpty())
        return {};
    TConfigIndex *index = TConfigIndex::Active();
    if (index)
        if (const std::optional<xml::Node> known = index->FindMenu(menuList, id.toStdString()))
            return *known;
    const xml::Node menu = xml::ChildByAttribute(menuList, "menu", "id", id);
    if (menu && index)
        index->FoundByWalk(menuList);
    return menu;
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
    TConfigIndex *index = TConfigIndex::Active();
    if (index)
        if (const std::optional<bool> known = index->IsMenu(menuList, node))
            return *known;
    const bool found = bool(
        firstDescendant(menuList, [node](xml::Node n) { return n == node && xml::NameIs(n, "menu"); }));
    if (found && index)
        index->LearnMenu(menuList, node);
    return found;
}

namespace {

// Visits the elements below `scope` in document order, as the walk of
// FindEntryById does, without a call per text node.
template <class Visit>
void forEachElementBelow(xml::Node scope, Visit &visit)
{
    for (xml::Node n = xml::NextElementBelow(scope, scope); n; n = xml::NextElementBelow(scope, n))
        if (!visit(n))
            return;
}

// An element named `entry`, ignoring case; most elements of a menu are the
// entries' settings, told apart by their first letter.
bool isEntryElement(xml::Node n)
{
    const unsigned char first = static_cast<unsigned char>(*n.name());
    if (!(first & 0x80) && (first | 0x20) != 'e')
        return false;
    return xml::NameIs(n, "entry");
}

} // namespace

void TEntryLookup::learn()
{
    m_entries.clear();
    m_learnt = true;
    m_indexable = true;
    m_epoch = xml::RemovalEpoch();
    const auto visit = [this](xml::Node n) {
        if (!isEntryElement(n))
            return true;
        const char *value = xml::FindAttribute(n, "id").value();
        const std::string_view id = value ? std::string_view(value) : std::string_view();
        if (id.empty())
            return true;
        m_indexable = IsAsciiId(id);
        // The first of equal ids in document order is the one a walk finds.
        const QByteArray key = FoldedAsciiId(id);
        if (m_indexable && !m_entries.contains(key))
            m_entries.insert(key, n);
        return m_indexable;
    };
    forEachElementBelow(m_menu, visit);
    if (!m_indexable)
        m_entries.clear();
}

xml::Node TEntryLookup::Find(const QString &id)
{
    // A single lookup costs no more than the walk it would replace.
    if (++m_lookups == 1 || id.isEmpty() || !m_menu)
        return FindEntryById(m_menu, id);
    const std::string wanted = id.toStdString();
    if (!IsAsciiId(wanted))
        return FindEntryById(m_menu, id);
    if (!m_learnt || m_epoch != xml::RemovalEpoch())
        learn();
    if (!m_indexable)
        return FindEntryById(m_menu, id);
    return m_entries.value(FoldedAsciiId(wanted));
}

bool IsObjectEntry(xml::Node entry) { return xml::AttributeIs(entry, "type", "object"); }

bool IsGroupEntry(xml::Node entry) { return xml::AttributeIs(entry, "type", "group"); }

} // namespace korvel
