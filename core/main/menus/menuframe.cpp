// The highlight frame around the current entry.
#include "core/main/window/runboardermain.h"

#include "core/config/confignodes.h"
#include "core/main/menus/menunodes.h"
#include "screen/browserlist.h"
#include "screen/iconlist.h"
#include "screen/theframe.h"

namespace korvel {

namespace {

// Every `object` entry at any depth inside a group, in document order.
template <class Visit>
bool forEachObjectMember(xml::Node group, Visit &&visit)
{
    for (xml::Node member : xml::Children(group, "entry")) {
        if (IsObjectEntry(member)) {
            if (!visit(member))
                return false;
        } else if (!forEachObjectMember(member, visit)) {
            return false;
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
    TheFrame->setVirtualXWidth(bounds.maxX - bounds.minX);
    TheFrame->setVirtualYWidth(bounds.maxY - bounds.minY);
    TheFrame->AdjustSizes();
    return true;
}

} // namespace korvel
