#include "core/main/menus/configindex.h"

namespace korvel {

namespace {

TConfigIndex *g_active = nullptr;

bool isAscii(std::string_view text)
{
    for (const unsigned char c : text)
        if (c & 0x80)
            return false;
    return true;
}

QByteArray foldedKey(std::string_view id)
{
    QByteArray key(id.data(), qsizetype(id.size()));
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

std::string_view idOf(xml::Node node)
{
    const char *value = xml::FindAttribute(node, "id").value();
    return value ? std::string_view(value) : std::string_view();
}

} // namespace

TConfigIndex::TConfigIndex(const xml::Document &document)
    : m_document(document)
    , m_thread(std::this_thread::get_id())
    , m_epoch(xml::RemovalEpoch())
{
    g_active = this;
}

TConfigIndex::~TConfigIndex()
{
    if (g_active == this)
        g_active = nullptr;
}

TConfigIndex *TConfigIndex::Active()
{
    if (!g_active || g_active->m_thread != std::this_thread::get_id())
        return nullptr;
    return g_active;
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
    m_objectsLearnt = false;
    m_objects.clear();
    m_menus.clear();
}

void TConfigIndex::learnObjects(xml::Node objectList)
{
    m_objects.clear();
    m_objectList = objectList;
    m_objectsLearnt = true;
    m_objectsIndexable = true;
    for (xml::Node object : xml::Children(objectList, "object")) {
        const std::string_view id = idOf(object);
        if (id.empty())
            continue;
        if (!isAscii(id)) {
            m_objectsIndexable = false;
            m_objects.clear();
            return;
        }
        // The first of equal ids is the one a walk finds.
        const QByteArray key = foldedKey(id);
        if (!m_objects.contains(key))
            m_objects.insert(key, object);
    }
}

std::optional<xml::Node> TConfigIndex::FindObject(xml::Node objectList, std::string_view id)
{
    if (id.empty() || !isAscii(id) || !ownsList(objectList))
        return std::nullopt;
    forgetIfStale();
    if (!m_objectsLearnt || m_objectList != objectList)
        learnObjects(objectList);
    if (!m_objectsIndexable)
        return std::nullopt;
    const auto it = m_objects.constFind(foldedKey(id));
    if (it == m_objects.cend()) {
        // Objects made since the index learnt the list are not in it; the
        // caller's walk finds them.
        return std::nullopt;
    }
    // Nothing was freed since, so the handle is safe to read: it still
    // answers when it kept its place, its name and its id.
    const xml::Node object = it.value();
    if (object.parent() == objectList && xml::NameIs(object, "object")
        && xml::SameText(idOf(object), id))
        return object;
    m_objectsLearnt = false;
    return std::nullopt;
}

void TConfigIndex::ObjectFoundByWalk(xml::Node objectList)
{
    if (objectList == m_objectList && m_objectsIndexable)
        m_objectsLearnt = false;
}

std::optional<bool> TConfigIndex::IsMenu(xml::Node menuList, xml::Node node)
{
    if (!ownsList(menuList))
        return std::nullopt;
    forgetIfStale();
    if (m_menuList != menuList) {
        m_menus.clear();
        m_menuList = menuList;
    }
    // Only menus found by a walk are remembered: a handle that is not one
    // (maybe already freed) is never read here.
    if (!m_menus.contains(node.internal_object()))
        return std::nullopt;
    // A menu renamed into something else is no menu any more.
    if (!xml::NameIs(node, "menu")) {
        m_menus.remove(node.internal_object());
        return false;
    }
    return true;
}

void TConfigIndex::LearnMenu(xml::Node menuList, xml::Node menu)
{
    if (m_menuList == menuList && m_epoch == xml::RemovalEpoch())
        m_menus.insert(menu.internal_object());
}

} // namespace korvel
