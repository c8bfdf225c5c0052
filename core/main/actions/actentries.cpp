// Internal actions on the entries of menus: merges and calculations on an
// entry (its object rebuilt at once when its menu is shown), visibility,
// the start member of a group, and entries made and removed at run time.
#include "core/main/actions/intactions.h"

#include "core/config/confignodes.h"
#include "core/config/confmerge.h"
#include "core/config/nodehelpers.h"
#include "core/main/actions/actlookup.h"
#include "core/main/engine/configrefs.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"
#include "screen/tiledimage.h"

#include <QPointer>

namespace korvel {

namespace {

xml::Node menuList(const TRunboarderMain &form)
{
    return form.ConfigNodes ? form.ConfigNodes->MenuList : xml::Node();
}

// ---------------------------------------------------------------------------
// The place of a screen object among its siblings, bottom to top.

struct TStackPlace
{
    QPointer<QWidget> below;
    QPointer<QWidget> above;
};

QList<QWidget *> siblingWidgets(const QWidget *widget)
{
    QList<QWidget *> widgets;
    if (const QWidget *parent = widget ? widget->parentWidget() : nullptr)
        for (QObject *child : parent->children())
            if (child->isWidgetType())
                widgets.append(static_cast<QWidget *>(child));
    return widgets;
}

TStackPlace stackPlaceOf(const QWidget *widget)
{
    const QList<QWidget *> widgets = siblingWidgets(widget);
    const qsizetype at = widgets.indexOf(const_cast<QWidget *>(widget));
    TStackPlace place;
    if (at < 0)
        return place;
    if (at > 0)
        place.below = widgets.at(at - 1);
    if (at + 1 < widgets.size())
        place.above = widgets.at(at + 1);
    return place;
}

bool isSiblingOf(const QWidget *other, const QWidget *widget)
{
    return other && other != widget && other->parentWidget() == widget->parentWidget();
}

// Puts the widget back where another one was, without moving, sizing or
// activating it: under the widget that lay above, else over the one that lay
// below.
void putAtStackPlace(QWidget *widget, const TStackPlace &place)
{
    if (isSiblingOf(place.above, widget)) {
        widget->stackUnder(place.above);
        return;
    }
    if (!isSiblingOf(place.below, widget))
        return;
    const QList<QWidget *> widgets = siblingWidgets(widget);
    const qsizetype at = widgets.indexOf(place.below.data());
    if (at + 1 >= widgets.size())
        widget->raise();
    else if (widgets.at(at + 1) != widget)
        widget->stackUnder(widgets.at(at + 1));
}

// How the menu's showing builds a member: a hidden group hides its direct
// members.
bool parentVisibleOf(xml::Node entry)
{
    const xml::Node parent = entry.parent();
    return !(xml::NameIs(parent, "entry") && IsGroupEntry(parent)) || xml::ReadBool(parent, "visible", true);
}

// The screen object of an entry of the menu shown is built anew from the
// changed entry, in the place of the old one.
bool rebuildEntryObject(TRunboarderMain &form, xml::Node entry)
{
    QPointer<TIconList> icons = form.IconList.get();
    if (icons) {
        const QString entryId = xml::AttributeText(entry, "id");
        const int index = icons->SearchEntryID(entryId);
        QPointer<TTheIcon> old = icons->Items(index);
        const TStackPlace place = old ? stackPlaceOf(old) : TStackPlace();
        form.HandleEntry(entry, nullptr, nullptr, index, parentVisibleOf(entry));
        // Creating a custom icon waits for its driver: the list may be gone.
        if (icons && icons == form.IconList.get()) {
            TTheIcon *rebuilt = icons->Items(index);
            if (!rebuilt || !xml::SameText(rebuilt->ObjectEntryID, entryId))
                rebuilt = icons->Items(icons->SearchEntryID(entryId));
            if (rebuilt && rebuilt != old.data()) {
                if (index >= 0) {
                    putAtStackPlace(rebuilt, place);
                } else if (xml::ReadBool(rebuilt->ObjectNode, "background", false)) {
                    // A new icon lies on top; a background one goes down to
                    // the others of its kind.
                    rebuilt->lower();
                    if (form.TheWallPaper)
                        form.TheWallPaper->lower();
                }
                rebuilt->setVisible(rebuilt->IsVisibleEntry);
            }
        }
    }
    // With no current entry (it was removed) there is nothing to frame.
    const xml::Node current = form.ConfigNodes ? form.ConfigNodes->CurrentEntry : xml::Node();
    return !current || form.FrameEntry(current);
}

// The `object` entry that `changeobjectentry` and `calculateobjectentry`
// change; `change` runs on it with a copy of `data`.
template <class Change>
bool changeObjectEntry(TIntAction &action, Change &&change)
{
    TRunboarderMain &form = action.form;
    const xml::Node data = xml::Child(action.cmd, "data");
    if (!data)
        return false;
    const xml::Node menu = MenuOfId(form, ActionParam(action, "menu"));
    const xml::Node entry = EntryOfId(form, menu, ActionParam(action, "id"));
    if (!IsObjectEntry(entry))
        return false;
    const xml::OwnedNode copy = xml::OwnedNode::copyOf(data);
    change(entry, copy.node());
    if (!IsCurrentMenu(form, menu))
        return true;
    return rebuildEntryObject(form, entry);
}

// The dynamic entries below `node` that no other dynamic entry holds, in
// document order: the entries inside them go with them. One walk, however
// deep entries nest.
QList<xml::Node> outermostDynamicEntries(xml::Node node)
{
    QList<xml::Node> entries;
    xml::Node n = xml::NextElementBelow(node, node);
    while (n) {
        if (xml::NameIs(n, "entry") && IsDynamicNode(n)) {
            entries.append(n);
            n = xml::NextElementAfter(node, n);
        } else {
            n = xml::NextElementBelow(node, n);
        }
    }
    return entries;
}

} // namespace

bool ActChangeObjectEntry(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    return changeObjectEntry(action, [&form](xml::Node entry, xml::Node data) {
        MergeConfigNode(data, entry, ObjectChangeLists(), ConfigRemovalNotice(form));
    });
}

// calculateobjectentry: items that cannot be applied are left out silently.
bool ActCalculateObjectEntry(TIntAction &action)
{
    return changeObjectEntry(action, [](xml::Node entry, xml::Node data) { ApplyCalcNode(entry, data); });
}

bool ActSetEntryVisible(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const xml::Node menu = MenuOfId(form, ActionParam(action, "menu"));
    const xml::Node entry = EntryOfId(form, menu, ActionParam(action, "id"));
    if (!entry)
        return false;
    return form.SetEntryVisible(entry, xml::ReadBool(action.cmd, "data", true), false);
}

// createentry: a copy of `data` as an entry of the menu or of one of its
// groups, marked as made at run time; shown with the next showing of the
// menu. An id that exists already is not refused.
bool ActCreateEntry(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    if (!menuList(form))
        return false;
    const QString menuId = ActionParam(action, "menu");
    const QString type = ActionParam(action, "type");
    const QString newId = ActionParam(action, "newid");
    const xml::Node data = xml::Child(action.cmd, "data");
    if (menuId.isEmpty() || type.isEmpty() || newId.isEmpty() || !data)
        return false;
    const xml::Node menu = MenuOfId(form, menuId);
    if (!menu)
        return false;
    xml::Node parent = menu;
    const QString groupId = ActionParam(action, "id");
    if (!groupId.isEmpty())
        parent = EntryOfId(form, menu, groupId);
    if (!parent)
        return false;
    const xml::OwnedNode dataCopy = xml::OwnedNode::copyOf(data);
    xml::Node created = parent.append_child("entry");
    xml::AssignCopy(created, dataCopy.node());
    while (const xml::Attribute a = created.first_attribute())
        created.remove_attribute(a);
    created.set_name("entry");
    xml::SetAttribute(created, "id", newId);
    xml::SetAttribute(created, "type", type);
    SetDynamicNode(created, true);
    return true;
}

bool ActSetEntryStart(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const QString start = ActionParam(action, "data");
    if (!menuList(form) || start.isEmpty())
        return false;
    const xml::Node entry =
        EntryOfId(form, MenuOfId(form, ActionParam(action, "menu")), ActionParam(action, "id"));
    if (!IsGroupEntry(entry))
        return false;
    xml::WriteString(entry, "start", start);
    return true;
}

// deleteentry: the screen keeps what was built from the entry until the
// menu is shown again; nothing refers to the element any more.
bool ActDeleteEntry(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    if (!menuList(form))
        return false;
    const xml::Node entry =
        EntryOfId(form, MenuOfId(form, ActionParam(action, "menu")), ActionParam(action, "id"));
    return entry && RemoveConfigElement(form, entry);
}

// deletedynamicentries: a dynamic group goes with its members.
bool ActDeleteDynamicEntries(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    if (!menuList(form))
        return false;
    const xml::Node menu = MenuOfId(form, ActionParam(action, "menu"));
    if (!menu)
        return false;
    const QList<xml::Node> entries = outermostDynamicEntries(menu);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        RemoveConfigElement(form, *it);
    return true;
}

} // namespace korvel
