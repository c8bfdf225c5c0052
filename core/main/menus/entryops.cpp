// Operations on entries and objects that actions and drivers use. They write
// into the configuration document, so a change holds for the rest of the
// run of this configuration, and they update the icons of the menu shown.
#include "core/main/window/runboardermain.h"

#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/menus/menunodes.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

namespace korvel {

// Only the entry named by the caller gets its `visible` setting written; `recursing` marks a call
// for a group member, which changes the icon alone. Hiding a group of two object entries thus
// writes one setting, on the group, and hides two icons.
bool TRunboarderMain::SetEntryVisible(xml::Node entry, bool value, bool recursing)
{
    if (!entry)
        return false;
    if (IsObjectEntry(entry)) {
        if (!recursing)
            xml::WriteString(entry, "visible", BoolToText(value));
        if (IconList) {
            // An entry with no icon on the menu shown still succeeds: its setting is already in
            // the document.
            if (TTheIcon *icon = IconList->Items(IconList->SearchEntryID(xml::AttributeText(entry, "id")))) {
                icon->IsVisibleEntry = value;
                icon->setVisible(value);
            }
        }
        return true;
    }
    if (IsGroupEntry(entry)) {
        if (!recursing)
            xml::WriteString(entry, "visible", BoolToText(value));
        // Member groups keep their own setting; the icons of all members follow.
        return ForEachGroupMember(entry, [&](xml::Node member) {
            return IsGroupEntry(member) || (IsObjectEntry(member) && SetEntryVisible(member, value, true));
        });
    }
    return false;
}

// An object entry has no flag of its own here: the flag goes to the object that its `ref` names,
// so other entries with the same `ref` change too. A group keeps the flag on itself and passes it
// to its members.
bool TRunboarderMain::SetFireEnable(xml::Node entry, bool value)
{
    if (!entry || !ConfigNodes)
        return false;
    if (IsGroupEntry(entry)) {
        xml::WriteString(entry, "fireenable", BoolToText(value));
        ForEachGroupMember(entry, [&](xml::Node member) {
            if (IsGroupEntry(member))
                xml::WriteString(member, "fireenable", BoolToText(value));
            else if (IsObjectEntry(member))
                SetFireEnable(member, value);
            // A member whose object is missing does not stop the others or change the group's
            // result.
            return true;
        });
        return true;
    }
    if (IsObjectEntry(entry)) {
        const xml::Node object = FindObjectById(ConfigNodes->ObjectList, xml::ReadString(entry, "ref"));
        if (!object)
            return false;
        xml::WriteString(object, "fireenable", BoolToText(value));
        SetObjectStateImages(object, value ? osNorm : osDis);
        return true;
    }
    return false;
}

// Having nothing to redraw (unknown state, no icon list, no icon of this object) counts as
// success; only a null object or a failed image or colour change gives false.
bool TRunboarderMain::SetObjectStateImages(xml::Node object, TObjectState state)
{
    if (!object)
        return false;
    if (state == oSUnkn || !IconList)
        return true;
    const int index = IconList->SearchItemID(xml::AttributeText(object, "id"));
    if (index < 0)
        return true;
    // Each result is stored first: joined directly with &&, a failed picture would keep the
    // background, shine and text colour from changing.
    const bool picture = IconList->SetIconImage(index, state);
    const bool background = IconList->SetIconBackImage(index, state);
    const bool shine = IconList->SetIconShineImage(index, state);
    const bool textColor = IconList->SetTextColor(index, state);
    return picture && background && shine && textColor;
}

// The id "0" stands for the object of the current entry; when that entry is not an object entry,
// nothing is written and the result is false.
bool TRunboarderMain::SetObjectText(const QString &id, const QString &text)
{
    if (id.isEmpty() || !ConfigNodes)
        return false;
    xml::Node object;
    if (id == QLatin1String("0")) {
        const xml::Node entry = ConfigNodes->CurrentEntry;
        if (IsObjectEntry(entry))
            object = FindObjectById(ConfigNodes->ObjectList, xml::ReadString(entry, "ref"));
    } else {
        object = FindObjectById(ConfigNodes->ObjectList, id);
    }
    if (!object)
        return false;
    // Missing `text` and `content` elements are created, so an object without a text can receive
    // one.
    xml::SetText(xml::ChildOrAdd(xml::ChildOrAdd(object, "text"), "content"), text);
    // The id is read from the object because `id` may be the "0" placeholder, which would find no
    // icon.
    if (IconList)
        if (TTheIcon *icon = IconList->Items(IconList->SearchItemID(xml::AttributeText(object, "id"))))
            icon->SetIconText(text);
    return true;
}

// A missing `fireenable` counts as True. An object with only `fireup` gives true; the same object
// with `fireenable` False gives false.
bool TRunboarderMain::HasFireLists(xml::Node object) const
{
    if (!object || !xml::ReadBool(object, "fireenable", true))
        return false;
    return HasAnyChild(object, {"ondownenter", "onupexit", "fire", "firedown", "fireup"});
}

} // namespace korvel
