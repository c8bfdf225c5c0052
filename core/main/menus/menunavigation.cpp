// Which entries may carry the highlight, and where it moves for a direction.
// Moves follow the links that the configuration gives each entry; there is
// no search by screen position, so a move wraps around only where the links
// form a ring.
#include "core/main/window/runboardermain.h"

#include "core/config/confignodes.h"
#include "core/main/menus/menunodes.h"
#include "screen/browserlist.h"
#include "screen/iconlist.h"

namespace korvel {

bool TRunboarderMain::IsEntrySelectable(xml::Node entry) const
{
    if (!entry || !xml::ReadBool(entry, "visible", true))
        return false;
    if (IsGroupEntry(entry))
        return xml::ReadBool(entry, "fireenable", true);
    if (IsObjectEntry(entry)) {
        const xml::Node object = FindObjectById(ConfigNodes ? ConfigNodes->ObjectList : xml::Node(),
                                                xml::ReadString(entry, "ref"));
        return object && xml::ReadBool(object, "fireenable", true);
    }
    return true;
}

int TRunboarderMain::IsBrowserEntry(xml::Node entry) const
{
    if (!BrowserList || !IsObjectEntry(entry))
        return -1;
    const QString ref = xml::ReadString(entry, "ref");
    if (ref.isEmpty())
        return -1;
    return BrowserList->SearchItemID(ref);
}

bool TRunboarderMain::IsBrowserObject(xml::Node object)
{
    const xml::Node browser = xml::Child(object, "browser");
    return browser && xml::ReadBool(browser, "visible", true);
}

int TRunboarderMain::CurrentLinkOfEntry(xml::Node entry) const
{
    const int index = IsBrowserEntry(entry);
    return index >= 0 ? BrowserList->CurrentLink(index) : -1;
}

xml::Node TRunboarderMain::FindNeighbourEntry(const QString &direction, xml::Node entry,
                                              int &linkIndex)
{
    if (direction.isEmpty() || !IconList || !entry || !ConfigNodes)
        return {};
    // Every screen object can be visited once: a ring of links without a
    // selectable entry ends.
    int budget = IconList->Count() + (BrowserList ? BrowserList->Count() : 0);
    const bool backwards = xml::SameText(direction, QStringLiteral("up"))
                           || xml::SameText(direction, QStringLiteral("left"));

    // A browser entry moves through its page's links before it is left.
    const int browser = IsBrowserEntry(entry);
    if (browser >= 0) {
        linkIndex = BrowserList->SelectNextLink(browser, backwards);
        if (linkIndex >= 0)
            return entry;
    }

    const std::string linkName = direction.toStdString();
    // Hidden entries are passed one link at a time; each step finds its
    // target by id.
    TEntryLookup entries(ConfigNodes->CurrentMenu);
    xml::Node node = entry;
    xml::Node found;
    bool accepted = false;
    do {
        const QString id = xml::ReadString(node, linkName);
        if (id.isEmpty())
            return {};
        found = entries.Find(id);
        if (!found)
            return {};
        --budget;
        accepted = IsEntrySelectable(found);
        if (accepted) {
            const int foundBrowser = IsBrowserEntry(found);
            if (foundBrowser >= 0) {
                linkIndex = BrowserList->SelectNextLinkFromBegin(foundBrowser, backwards);
                accepted = linkIndex >= 0;
            }
        }
        node = found;
    } while (!accepted && budget >= 1);

    if (!accepted)
        return {};
    // A ring that holds no other selectable entry moves nothing.
    if (found == entry && IsBrowserEntry(found) < 0)
        return {};
    return found;
}

xml::Node TRunboarderMain::FirstSelectableEntry(xml::Node entry, int linkIndex)
{
    if (!entry)
        return {};
    if (IsEntrySelectable(entry))
        return entry;
    for (const char *direction : {"next", "right", "down", "left", "up"}) {
        const xml::Node neighbour = FindNeighbourEntry(QString::fromLatin1(direction), entry, linkIndex);
        if (neighbour)
            return neighbour;
    }
    return entry;
}

} // namespace korvel
