#include "core/main/menus/configindex.h"

#include <atomic>
#include <thread>

namespace korvel {

namespace {

// Written on the thread that owns the configuration, read on any: another
// thread (reading a copy, or under a lock) is told apart without touching
// the index.
std::atomic<TConfigIndex *> g_active{nullptr};
std::atomic<std::thread::id> g_owner{};

std::string_view idOf(xml::Node node)
{
    const char *value = xml::FindAttribute(node, "id").value();
    return value ? std::string_view(value) : std::string_view();
}

// Visits the elements below `scope` in document order.
template <class Visit>
void forEachElementBelow(xml::Node scope, Visit &&visit)
{
    for (xml::Node node = scope.first_child(); node; node = xml::NextInSubtree(node, scope))
        if (node.type() == pugi::node_element)
            visit(node);
}

} // namespace

bool IsAsciiId(std::string_view id)
{
    for (const unsigned char c : id)
        if (c & 0x80)
            return false;
    return true;
}

QByteArray FoldedAsciiId(std::string_view id)
{
    QByteArray key(id.data(), qsizetype(id.size()));
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

void TConfigIndex::TChildIds::learn(xml::Node newList)
{
    byId.clear();
    list = newList;
    learnt = true;
    indexable = true;
    for (xml::Node child : xml::Children(list, elementName)) {
        const std::string_view id = idOf(child);
        if (id.empty())
            continue;
        if (!IsAsciiId(id)) {
            indexable = false;
            byId.clear();
            return;
        }
        // The first of equal ids is the one a walk finds.
        const QByteArray key = FoldedAsciiId(id);
        if (!byId.contains(key))
            byId.insert(key, child);
    }
}

std::optional<xml::Node> TConfigIndex::TChildIds::find(xml::Node inList, std::string_view id)
{
    if (!learnt || list != inList)
        learn(inList);
    if (!indexable)
        return std::nullopt;
    const auto it = byId.constFind(FoldedAsciiId(id));
    // Elements made since the index learnt the list are not in it; the
    // caller's walk finds them.
    if (it == byId.cend())
        return std::nullopt;
    // Nothing was freed since, so the handle is safe to read: it still
    // answers when it kept its place, its name and its id.
    const xml::Node found = it.value();
    if (found.parent() == inList && xml::NameIs(found, elementName) && xml::SameText(idOf(found), id))
        return found;
    learnt = false;
    return std::nullopt;
}

TConfigIndex::TConfigIndex(const xml::Document &document)
    : m_document(document)
    , m_epoch(xml::RemovalEpoch())
{
    g_owner = std::this_thread::get_id();
    g_active = this;
}

TConfigIndex::~TConfigIndex()
{
    TConfigIndex *self = this;
    g_active.compare_exchange_strong(self, nullptr);
}

TConfigIndex *TConfigIndex::Active()
{
    if (g_owner.load() != std::this_thread::get_id())
        return nullptr;
    return g_active.load();
}

bool TConfigIndex::ownsList(xml::Node list) const
{
    // The lists are children of the root element: a short walk up.
    return list && list.root() == m_document;
}

void TConfigIndex::forgetIfStale()
{
    const quint64 epoch = xml::RemovalEpoch();
    if (epoch == m_epoch)
        return;
    m_epoch = epoch;
    m_objects.learnt = false;
    m_menuIds.learnt = false;
    m_menusLearnt = false;
    m_menus.clear();
}

std::optional<xml::Node> TConfigIndex::FindObject(xml::Node objectList, std::string_view id)
{
    if (id.empty() || !IsAsciiId(id) || !ownsList(objectList))
        return std::nullopt;
    forgetIfStale();
    return m_objects.find(objectList, id);
}

std::optional<xml::Node> TConfigIndex::FindMenu(xml::Node menuList, std::string_view id)
{
    if (id.empty() || !IsAsciiId(id) || !ownsList(menuList))
        return std::nullopt;
    forgetIfStale();
    return m_menuIds.find(menuList, id);
}

void TConfigIndex::FoundByWalk(xml::Node list)
{
    for (TChildIds *ids : {&m_objects, &m_menuIds})
        if (ids->list == list && ids->indexable)
            ids->learnt = false;
}

void TConfigIndex::learnMenus(xml::Node menuList)
{
    m_menus.clear();
    m_menuList = menuList;
    m_menusLearnt = true;
    forEachElementBelow(menuList, [this](xml::Node n) {
        if (xml::NameIs(n, "menu"))
            m_menus.insert(n.internal_object());
    });
}

std::optional<bool> TConfigIndex::IsMenu(xml::Node menuList, xml::Node node)
{
    if (!ownsList(menuList))
        return std::nullopt;
    forgetIfStale();
    if (!m_menusLearnt || m_menuList != menuList)
        learnMenus(menuList);
    // A handle that is not known (maybe freed long ago) is never read here;
    // the caller's walk compares it with the menus made since.
    if (!m_menus.contains(node.internal_object()))
        return std::nullopt;
    // Known menus have not been freed since, so the handle is safe to read:
    // a menu renamed into something else is no menu any more.
    return xml::NameIs(node, "menu");
}

void TConfigIndex::LearnMenu(xml::Node menuList, xml::Node menu)
{
    if (m_menusLearnt && m_menuList == menuList && m_epoch == xml::RemovalEpoch())
        m_menus.insert(menu.internal_object());
}

} // namespace korvel
