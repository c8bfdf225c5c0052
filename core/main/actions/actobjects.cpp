// Internal actions on objects: texts, states, calculations and merges,
// positions, progress, fire-enable, pictures, and objects made and removed
// at run time. Every change is written into the object element, so it holds
// when the menu is shown again; the icon of the object (the first icon with
// its id) shows it at once where it can.
#include "core/main/actions/intactions.h"

#include "core/common/align.h"
#include "core/config/confignodes.h"
#include "core/config/confmerge.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"
#include "core/main/actions/actlookup.h"
#include "core/main/engine/configrefs.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "screen/browserlist.h"
#include "screen/iconlist.h"
#include "screen/iconimage.h"
#include "screen/thebrowser.h"
#include "screen/theicon.h"

#include <QPointer>

namespace korvel {

namespace {

constexpr std::string_view kPositionNames[] = {"xpos", "xwidth", "ypos", "ywidth"};

xml::Node objectList(const TRunboarderMain &form)
{
    return form.ConfigNodes ? form.ConfigNodes->ObjectList : xml::Node();
}

QString picPath(const TRunboarderMain &form)
{
    return form.ProgOptions ? form.ProgOptions->PicPath : QString();
}

// The first icon of the object id; null without an icon list.
TTheIcon *iconOf(const TRunboarderMain &form, const QString &objectId)
{
    const TIconList *icons = form.IconList.get();
    return icons ? icons->Items(icons->SearchItemID(objectId)) : nullptr;
}

// The browser frame of an object id (exact comparison); null when none.
TTheBrowser *browserOf(const TRunboarderMain &form, const QString &objectId)
{
    const TBrowserList *browsers = form.BrowserList.get();
    return browsers ? browsers->Items(browsers->SearchItemID(objectId)) : nullptr;
}

void frameCurrentEntry(TRunboarderMain &form)
{
    if (form.ConfigNodes)
        form.FrameEntry(form.ConfigNodes->CurrentEntry);
}

// The icon of the object reads the element again and lays itself out; the
// highlight follows it. An element that no longer holds all four coordinates
// makes no icon, here as when the menu is shown: the icon goes rather than
// being laid out from unset coordinates. A custom icon's notices wait, and
// the icon or its list may go meanwhile.
void refreshObjectIcon(TRunboarderMain &form, const QString &objectId, xml::Node object)
{
    QPointer<TIconList> icons = form.IconList.get();
    if (icons) {
        const int index = icons->SearchItemID(objectId);
        QPointer<TTheIcon> icon = icons->Items(index);
        if (icon) {
            if (!icons->UpdateItem(index, object)) {
                if (icons && icon)
                    icons->Delete(icons->IndexOf(icon));
            } else if (icon) {
                icon->AdjustSizes();
            }
        }
    }
    frameCurrentEntry(form);
}

// The object that `calculateobject` and `changeobject` work on, with a copy
// of their `data`.
struct TObjectChange
{
    xml::OwnedNode data;
    xml::Node object;
    QString objectId;
};

bool findObjectChange(const TIntAction &action, TObjectChange &change)
{
    const xml::Node data = xml::Child(action.cmd, "data");
    if (!data)
        return false;
    change.data = xml::OwnedNode::copyOf(data);
    change.data.node().set_name("TEMPDATA");
    change.object = ObjectOfId(action.form, ActionParam(action, "id"));
    if (!change.object)
        return false;
    change.objectId = xml::AttributeText(change.object, "id");
    return true;
}

// Every child element of `node` named `name`.
void removeChildren(xml::Node node, std::string_view name)
{
    while (DeleteChildNode(node, name)) {
    }
}

// An image element forgets where its picture came from: the object it
// named by `type` `objectid` and its text, and every `ref`, `path`, `data`
// and picture `type` child. Its placement settings stay.
void clearPictureSource(xml::Node img)
{
    if (xml::AttributeIs(img, "type", "objectid"))
        xml::RemoveAttribute(img, "type");
    for (xml::Node child = img.first_child(); child;) {
        const xml::Node next = child.next_sibling();
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            img.remove_child(child);
        child = next;
    }
    for (std::string_view name : {"ref", "path", "data", "type"})
        removeChildren(img, name);
}

void removeAllAttributes(xml::Node node)
{
    while (const xml::Attribute a = node.first_attribute())
        node.remove_attribute(a);
}

} // namespace

// setobjectstate: "0" is the pressed object, and only when it has fire
// lists; without one the action has nothing to do.
bool ActSetObjectState(TIntAction &action)
{
    const QString id = ActionParam(action, "id");
    if (id.isEmpty())
        return false;
    xml::Node object;
    if (id == QLatin1String("0")) {
        object = action.form.ConfigNodes ? action.form.ConfigNodes->DownObject : xml::Node();
        if (!object || !action.form.HasFireLists(object))
            return true;
    } else {
        object = FindObjectById(objectList(action.form), id);
    }
    return action.form.SetObjectStateImages(object, StateFromName(ActionParam(action, "data")));
}

// setobjecttext, changetext
bool ActSetObjectText(TIntAction &action)
{
    const QString id = ActionParam(action, "id");
    const xml::Node data = xml::Child(action.cmd, "data");
    if (!data)
        return action.form.SetObjectText(id, ActionParam(action, "content"));
    if (!xml::AttributeIs(data, "type", "objectid"))
        return action.form.SetObjectText(id, ReadNodeText(data));
    const xml::Node source = ObjectOfId(action.form, ReadNodeText(data));
    const xml::Node content = xml::Child(xml::Child(source, "text"), "content");
    if (!content)
        return false;
    return action.form.SetObjectText(id, ReadNodeText(content));
}

// calculateobject: true only when every item of the calculation applied;
// the items that could be applied are kept either way.
bool ActCalculateObject(TIntAction &action)
{
    TObjectChange change;
    if (!findObjectChange(action, change))
        return false;
    const int failures = ApplyCalcNode(change.object, change.data.node());
    refreshObjectIcon(action.form, change.objectId, change.object);
    return failures == 0;
}

// changeobject: `clear` empties the element first; its name and attributes
// (the id, a run-time mark) stay, so that it is found again.
bool ActChangeObject(TIntAction &action)
{
    TObjectChange change;
    if (!findObjectChange(action, change))
        return false;
    if (xml::ReadBool(action.cmd, "clear", false))
        xml::RemoveChildren(change.object);
    MergeConfigNode(change.data.node(), change.object, ObjectChangeLists(),
                    ConfigRemovalNotice(action.form));
    refreshObjectIcon(action.form, change.objectId, change.object);
    return true;
}

// getobjectposition: the asking device always gets an answer, also when
// the action fails, so that it is not left waiting.
bool ActGetObjectPosition(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const QString device = xml::AttributeText(action.cmd, "fromid");
    if (device.isEmpty())
        return false;
    const QString id = ActionParam(action, "id");
    const TTempNodeList plain;
    const TTempNodeList &factory = form.TempNodeList ? *form.TempNodeList : plain;
    xml::Node data;
    xml::OwnedNode answer = factory.AddRetObj(device, id, &data);
    const xml::Node object = ObjectOfId(form, id);
    if (object)
        for (std::string_view name : kPositionNames)
            xml::WriteString(data, name, xml::ReadString(object, name));
    const bool queued = form.TheCmdQueue && form.TheCmdQueue->PushFirst(std::move(answer));
    return bool(object) && queued;
}

// setobjectposition: the icon takes the plain values, which an entry's own
// placement overrides.
bool ActSetObjectPosition(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const xml::Node object = ObjectOfId(form, ActionParam(action, "id"));
    const xml::Node data = xml::Child(action.cmd, "data");
    if (!object || !data)
        return false;
    for (std::string_view name : kPositionNames)
        CopyIntegerChild(data, object, name);
    if (!form.IconList || !form.BrowserList)
        return true;
    const QString id = xml::AttributeText(object, "id");
    QPointer<TTheIcon> icon = iconOf(form, id);
    if (icon) {
        icon->SetVirtualXPos(xml::ReadInteger(object, "xpos", 0));
        icon->SetVirtualXWidth(xml::ReadInteger(object, "xwidth", 0));
        icon->SetVirtualYPos(xml::ReadInteger(object, "ypos", 0));
        icon->SetVirtualYWidth(xml::ReadInteger(object, "ywidth", 0));
        icon->AdjustSizes();
    }
    // The icon's resize notice may have replaced the lists.
    if (TTheBrowser *browser = browserOf(form, id)) {
        browser->setVirtualXPos(xml::ReadInteger(object, "xpos", 0));
        browser->setVirtualXWidth(xml::ReadInteger(object, "xwidth", 0));
        browser->setVirtualYPos(xml::ReadInteger(object, "ypos", 0));
        browser->setVirtualYWidth(xml::ReadInteger(object, "ywidth", 0));
        browser->AdjustSizes();
    }
    frameCurrentEntry(form);
    return true;
}

bool ActSetProgressPos(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const xml::Node object = ObjectOfId(form, ActionParam(action, "id"));
    const xml::Node progress = xml::Child(object, "progress");
    if (!progress)
        return false;
    bool ok = false;
    const int position = xml::ToInteger(ActionParam(action, "data"), &ok);
    if (!ok)
        return false;
    xml::WriteInteger(progress, "pos", position);
    if (!form.IconList)
        return false;
    if (TTheIcon *icon = iconOf(form, xml::AttributeText(object, "id")))
        icon->SetProgressPos(position);
    return true;
}

// setfireenable: an object by its id, or with `menu` an entry of a menu.
bool ActSetFireEnable(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const bool value = xml::ReadBool(action.cmd, "data", true);
    const QString id = ActionParam(action, "id");
    if (!xml::Child(action.cmd, "menu")) {
        const xml::Node object = ObjectOfId(form, id);
        if (!object)
            return false;
        xml::WriteString(object, "fireenable", BoolToText(value));
        form.SetObjectStateImages(object, value ? osNorm : osDis);
        return true;
    }
    const xml::Node entry = EntryOfId(form, MenuOfId(form, ActionParam(action, "menu")), id);
    if (!entry)
        return false;
    return form.SetFireEnable(entry, value);
}

// setobjectimage: the source is checked before the object changes, and the
// new source replaces every earlier one.
bool ActSetObjectImage(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const xml::Node object = ObjectOfId(form, ActionParam(action, "id"));
    xml::Node source = xml::Child(action.cmd, "data");
    if (!object || !source)
        return false;
    if (xml::AttributeIs(source, "type", "objectid"))
        source = xml::Child(ObjectOfId(form, ReadNodeText(source)), "img");
    if (!source)
        return false;
    // The source may be the object's own picture, which changes below.
    const xml::OwnedNode sourceCopy = xml::OwnedNode::copyOf(source);
    const xml::Node s = sourceCopy.node();
    const QString folder = picPath(form);

    const xml::Node ref = xml::Child(s, "ref");
    const xml::Node path = ref ? xml::Node() : xml::Child(s, "path");
    const xml::Node data = xml::Child(s, "data");
    const QString pictureType = ReadChildText(s, "type");
    if (path && !PathNodeFileExists(path, folder))
        return false;
    if (!ref && !path) {
        bool ok = false;
        if (pictureType.isEmpty() || !data || ReadNodeBinary(data, &ok).isEmpty() || !ok)
            return false;
    }

    const xml::Node img = xml::ChildOrAdd(object, "img");
    clearPictureSource(img);
    if (ref) {
        CopyNodeInto(ref, img);
    } else if (path) {
        CopyNodeInto(path, img);
    } else {
        xml::WriteString(img, "type", pictureType);
        CopyNodeInto(data, img);
    }

    TTheIcon *icon = iconOf(form, xml::AttributeText(object, "id"));
    if (!icon)
        return true;
    QImage picture;
    if (!LoadPictureFromNode(img, picture, folder, objectList(form)))
        return false;
    icon->LoadPicture(&picture);
    icon->TheImage->show();
    return true;
}

// createobject: a copy of another object or of `data`, marked as made at
// run time. The screen shows it with the next menu that uses it.
bool ActCreateObject(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    xml::Node objects = objectList(form);
    if (!objects)
        return false;
    const QString fromId = ActionParam(action, "fromid");
    const xml::Node source = fromId.isEmpty() ? xml::Child(action.cmd, "data") : ObjectOfId(form, fromId);
    const QString id = ActionParam(action, "id");
    if (!source || id.isEmpty() || FindObjectById(objects, id))
        return false;
    const xml::OwnedNode sourceCopy = xml::OwnedNode::copyOf(source);
    xml::Node created = objects.append_child("object");
    xml::AssignCopy(created, sourceCopy.node());
    removeAllAttributes(created);
    created.set_name("object");
    xml::SetAttribute(created, "id", id);
    SetDynamicNode(created, true);
    return true;
}

// deleteobject: icons built from the object stay until the menu is shown
// again, without their element.
bool ActDeleteObject(TIntAction &action)
{
    if (!objectList(action.form))
        return false;
    const xml::Node object = ObjectOfId(action.form, ActionParam(action, "id"));
    return object && RemoveConfigElement(action.form, object);
}

bool ActDeleteDynamicObjects(TIntAction &action)
{
    const xml::Node objects = objectList(action.form);
    if (!objects)
        return false;
    QList<xml::Node> dynamic;
    for (xml::Node object : xml::Children(objects, "object"))
        if (IsDynamicNode(object))
            dynamic.append(object);
    for (auto it = dynamic.crbegin(); it != dynamic.crend(); ++it)
        RemoveConfigElement(action.form, *it);
    return true;
}

} // namespace korvel
