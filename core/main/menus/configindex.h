#pragma once
// Lookups in the configuration that the program runs without a walk of the
// document each time: objects and menus by id, and whether a handle is one
// of the menu list's menus. Every menu change asks these for each of its
// entries, and a configuration of thousands of objects in hundreds of menus
// must not make a change slower than the demo's.
//
// The index lives as long as the launched configuration. It trusts what it
// has learnt only while no element has been freed (xml::RemovalEpoch); after
// any removal it learns again. Lookups on other threads, in other documents
// or in lists other than the ones it learnt walk the document as before.
//
// What the index finds is what a walk finds: the first element in document
// order with that id (ignoring case).
#include "core/common/xml.h"
#include "core/common/xmlremovals.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <optional>
#include <string_view>

namespace korvel {

// Ids of plain ASCII fold to lower case for a map; others fold by Unicode's
// rules, and whatever holds one looks up by walking instead.
bool IsAsciiId(std::string_view id);
QByteArray FoldedAsciiId(std::string_view id);

class TConfigIndex
{
public:
    // Becomes the active index, for elements of `document`.
    explicit TConfigIndex(const xml::Document &document);
    ~TConfigIndex();
    TConfigIndex(const TConfigIndex &) = delete;
    TConfigIndex &operator=(const TConfigIndex &) = delete;

    // The index of the configuration that runs, if any and if asked from the
    // thread that made it.
    static TConfigIndex *Active();

    // The list's direct `object` (`menu`) child with that id; unset when the
    // index cannot answer (the caller walks the list then).
    std::optional<xml::Node> FindObject(xml::Node objectList, std::string_view id);
    std::optional<xml::Node> FindMenu(xml::Node menuList, std::string_view id);
    // The caller's walk of the list found an element that the index did not
    // know: one made since it learnt the list. It learns again on next use.
    void FoundByWalk(xml::Node list);

    // Whether `node` is a menu at any depth of the menu list; unset when the
    // index cannot answer.
    std::optional<bool> IsMenu(xml::Node menuList, xml::Node node);
    // The caller's walk found `menu` in the menu list.
    void LearnMenu(xml::Node menuList, xml::Node menu);

private:
    // The children of one list with one element name, by id folded to lower
    // case. Ids with other than ASCII letters fold by other rules: a list
    // that has one is not indexed.
    struct TChildIds
    {
        std::string_view elementName;
        xml::Node list{};
        bool learnt = false;
        bool indexable = false;
        QHash<QByteArray, xml::Node> byId{};

        void learn(xml::Node newList);
        std::optional<xml::Node> find(xml::Node inList, std::string_view id);
    };

    bool ownsList(xml::Node list) const;
    void forgetIfStale();
    void learnMenus(xml::Node menuList);

    const xml::Document &m_document;
    quint64 m_epoch = 0;
    TChildIds m_objects{"object"};
    TChildIds m_menuIds{"menu"};
    // Every menu of the menu list when it was learnt, and those found since.
    xml::Node m_menuList;
    bool m_menusLearnt = false;
    QSet<const void *> m_menus;
};

} // namespace korvel
