#pragma once
// Lookups in the configuration that the program runs without a walk of the
// document each time: objects by id, and whether a handle is one of the
// menu list's menus. Every menu change asks both for each of its entries, and
// a configuration of thousands of objects in hundreds of menus must not make
// a change slower than the demo's.
//
// The index lives as long as the launched configuration. It trusts what it
// has learnt only while no element has been freed (xml::RemovalEpoch); after
// any removal it learns again. Lookups on other threads, in other documents
// or in lists other than the ones it learnt walk the document as before.
//
// An object found by the index is the same that a walk of the object list
// finds: the first in document order with that id (ignoring case).
#include "core/common/xml.h"
#include "core/common/xmlremovals.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <string_view>
#include <thread>

namespace korvel {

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

    // The object list's object with that id; unset when the index cannot
    // answer for this list (the caller walks the list then).
    std::optional<xml::Node> FindObject(xml::Node objectList, std::string_view id);
    // The caller's walk of the list found an object that the index did not
    // know: one made since it learnt the list. It learns again on next use.
    void ObjectFoundByWalk(xml::Node objectList);
    // Whether `node` is a menu at any depth of the menu list; unset when the
    // index cannot answer.
    std::optional<bool> IsMenu(xml::Node menuList, xml::Node node);
    // The caller's walk found `menu` in the menu list.
    void LearnMenu(xml::Node menuList, xml::Node menu);

private:
    bool ownsList(xml::Node list) const;
    void forgetIfStale();
    void learnObjects(xml::Node objectList);

    const xml::Document &m_document;
    std::thread::id m_thread;
    quint64 m_epoch = 0;

    // Objects by id folded to lower case; ids with other than ASCII letters
    // fold by other rules, and a list that has one is not indexed.
    xml::Node m_objectList;
    bool m_objectsLearnt = false;
    bool m_objectsIndexable = false;
    QHash<QByteArray, xml::Node> m_objects;

    // Menus known to be in the menu list; what is not known is looked up.
    xml::Node m_menuList;
    QSet<const void *> m_menus;
};

} // namespace korvel
