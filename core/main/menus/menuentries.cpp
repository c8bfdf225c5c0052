// Building the screen objects of one entry of a menu.
#include "core/main/window/runboardermain.h"

#include "core/config/confignodes.h"
#include "core/drivers/tempnodes.h"
#include "core/main/menus/menunodes.h"
#include "screen/browserlist.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

#include <QPointer>

namespace korvel {

namespace {

// A copy of the element with the variables replaced; a plain copy when the
// pair is empty or the replaced text does not parse.
xml::OwnedNode copyWithVariables(const TTempNodeList *factory, xml::Node node,
                                 const QStringList &fromStr, const QStringList &toStr)
{
    xml::OwnedNode copy;
    if (factory)
        copy = factory->AddReplaceNode(node, fromStr, toStr);
    if (!copy)
        copy = xml::OwnedNode::copyOf(node);
    return copy;
}

struct TPlacement
{
    int xPos = kUnsetCoord, yPos = kUnsetCoord, xWidth = kUnsetCoord, yWidth = kUnsetCoord;
};

TPlacement readPlacement(xml::Node entry)
{
    return {xml::ReadInteger(entry, "xpos", kUnsetCoord), xml::ReadInteger(entry, "ypos", kUnsetCoord),
            xml::ReadInteger(entry, "xwidth", kUnsetCoord),
            xml::ReadInteger(entry, "ywidth", kUnsetCoord)};
}

void applyPlacement(TTheIcon *icon, const TPlacement &p)
{
    if (p.xPos != kUnsetCoord)
        icon->SetVirtualXPosOverride(p.xPos);
    if (p.yPos != kUnsetCoord)
        icon->SetVirtualYPosOverride(p.yPos);
    if (p.xWidth != kUnsetCoord)
        icon->SetVirtualXWidthOverride(p.xWidth);
    if (p.yWidth != kUnsetCoord)
        icon->SetVirtualYWidthOverride(p.yWidth);
}

} // namespace

bool TRunboarderMain::HandleEntry(xml::Node entry, QStringList *fromStr, QStringList *toStr,
                                  int iconIndex, bool parentVisible)
{
    if (!entry || !ConfigNodes)
        return false;
    QStringList ownFrom;
    QStringList ownTo;
    if (!fromStr || !toStr) {
        FillVarPair(ownFrom, ownTo, true);
        fromStr = &ownFrom;
        toStr = &ownTo;
    }

    const TTempNodeList *factory = TempNodeList.get();
    const xml::OwnedNode entryCopy = copyWithVariables(factory, entry, *fromStr, *toStr);
    const xml::Node copy = entryCopy.node();

    if (IsGroupEntry(copy)) {
        // The members are built from this one copy: a copy per member would
        // copy a deep group again at each level, and replace its variables
        // more than once.
        bool result = true;
        ForEachGroupMember(copy, [&](xml::Node member) {
            if (!IsGroupEntry(member)) {
                const bool visible = xml::ReadBool(member.parent(), "visible", true);
                result = HandleObjectEntry(member, *fromStr, *toStr, -1, visible) && result;
            }
            return true;
        });
        return result;
    }
    return HandleObjectEntry(copy, *fromStr, *toStr, iconIndex, parentVisible);
}

bool TRunboarderMain::HandleObjectEntry(xml::Node copy, const QStringList &fromStr, const QStringList &toStr,
                                        int iconIndex, bool parentVisible)
{
    if (!IsObjectEntry(copy) || !ConfigNodes)
        return false;
    const TTempNodeList *factory = TempNodeList.get();
    const xml::Node configObject = FindObjectById(ConfigNodes->ObjectList, xml::ReadString(copy, "ref"));
    if (!configObject)
        return true;
    const xml::OwnedNode objectCopy = copyWithVariables(factory, configObject, fromStr, toStr);
    const xml::Node object = objectCopy.node();
    const QString entryId = xml::AttributeText(copy, "id");
    const TPlacement placement = readPlacement(copy);

    if (IsBrowserObject(object)) {
        TBrowserList *browsers = BrowserList.get();
        const int index = browsers ? browsers->CreateItem(object, configObject, false) : -1;
        if (index < 0 || BrowserList.get() != browsers)
            return false;
        browsers->SetVirtualPlacement(index, placement.xPos, placement.yPos, placement.xWidth,
                                      placement.yWidth);
        browsers->SetObjectEntryID(index, entryId);
        return true;
    }

    // Creating a custom icon waits for its driver: the list may be replaced
    // meanwhile, and the icon with it.
    QPointer<TIconList> icons = IconList.get();
    if (!icons)
        return false;
    const bool visible = parentVisible && xml::ReadBool(copy, "visible", true);
    const int index = icons->CreateItem(object, configObject, entryId, false, iconIndex, visible);
    if (!icons || icons != IconList.get())
        return false;
    TTheIcon *icon = icons->Items(index);
    if (!icon)
        return false;
    applyPlacement(icon, placement);
    icon->ObjectEntryID = entryId;
    return true;
}

} // namespace korvel
