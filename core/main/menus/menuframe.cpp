// The highlight frame around the current entry.
#include "core/main/window/runboardermain.h"

#include "core/config/confignodes.h"
#include "core/main/menus/menunodes.h"
#include "screen/browserlist.h"
#include "screen/iconlist.h"
#include "screen/theframe.h"

namespace korvel {

namespace {

// Every `object` entry at any depth inside a group, in document order: the
// members of member groups, not the entries inside an object entry.
template <class Visit>
bool forEachObjectMember(xml::Node group, Visit &&visit)
{
    xml::Node n = xml::NextElementBelow(group, group);
    while (n) {
        if (!xml::NameIs(n, "entry")) {
            n = xml::NextElementAfter(group, n);
        } else if (IsObjectEntry(n)) {
            if (!visit(n))
                return false;
            n = xml::NextElementAfter(group, n);
        } else {
            n = xml::NextElementBelow(group, n);
        }
    }
    return true;
}

} // namespace

bool TRunboarderMain::FrameEntry(xml::Node entry)
{
    if (!TheFrame || !ConfigNodes)
        return false;
    if (!entry) {
        TheFrame->setVisibleEx(false);
        return false;
    }
    if (!TheFrame->VisibleEx())
        TheFrame->setVisibleEx(true);
    ConfigNodes->CurrentEntry = entry;

    const TBrowserList *browsers = BrowserList.get();
    const TBrowserBoundsLookup browserBounds = [this, browsers](xml::Node e) {
        const int index = IsBrowserEntry(e);
        return index >= 0 && browsers ? browsers->Bounds(index) : std::nullopt;
    };
    TVirtualBounds bounds = TVirtualBounds::Start();
    const auto grow = [&](xml::Node e) {
        return EntryVirtualBounds(e, IconList.get(), browserBounds, bounds);
    };
    if (IsObjectEntry(entry)) {
        if (!grow(entry))
            return false;
    } else if (IsGroupEntry(entry)) {
        int members = 0;
        const bool grown = forEachObjectMember(entry, [&](xml::Node member) {
            ++members;
            return grow(member);
        });
        if (!grown)
            return false;
        // A group without object members has nothing on screen to frame:
        // the frame keeps its rectangle rather than taking a negative one,
        // and the group is framed all the same.
        if (members == 0)
            return true;
    } else {
        return false;
    }

    TheFrame->setVirtualXPos(bounds.minX);
    TheFrame->setVirtualYPos(bounds.minY);
    TheFrame->setVirtualXWidth(ClampedInt(qint64(bounds.maxX) - bounds.minX));
    TheFrame->setVirtualYWidth(ClampedInt(qint64(bounds.maxY) - bounds.minY));
    TheFrame->AdjustSizes();
    return true;
}

} // namespace korvel
