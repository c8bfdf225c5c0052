// The rectangle that the highlight frame surrounds for an entry.
#include "screen/iconlist.h"

#include "core/common/coords.h"
#include "screen/theicon.h"

#include <algorithm>
#include <limits>

namespace korvel {

// Grows a running rectangle entry by entry: it begins as Start() and goes through
// EntryVirtualBounds once for each entry to be framed, with far edges narrowed to int here.
int ClampedInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

TVirtualBounds TVirtualBounds::Start()
{
    // Minimums start high and maximums low, so that the first entry within the virtual area
    // replaces them.
    return {VirtualXMax(), VirtualYMax(), 0, 0};
}

bool EntryVirtualBounds(xml::Node entry, const TIconList *icons,
                        const TBrowserBoundsLookup &browser, TVirtualBounds &bounds)
{
    if (!entry)
        return false;
    TVirtualRect r;
    std::optional<TBrowserBounds> frame;
    if (browser)
        frame = browser(entry);
    if (frame) {
        r = (frame->link.width != 0 && frame->link.height != 0) ? frame->link : frame->bounds;
    } else {
        // An unknown id gives index -1, for which Items returns null.
        const TTheIcon *icon =
            icons ? icons->Items(icons->SearchItemID(xml::ReadString(entry, "ref"))) : nullptr;
        if (!icon)
            return false;
        r = {icon->VirtualTotalXPos(), icon->VirtualTotalYPos(), icon->VirtualTotalXWidth(),
             icon->VirtualTotalYWidth()};
    }
    bounds.minX = std::min(bounds.minX, r.x);
    bounds.minY = std::min(bounds.minY, r.y);
    // The sum is made in 64 bits: x 2147483600 plus width 100 would overflow int and is held at
    // 2147483647.
    bounds.maxX = std::max(bounds.maxX, ClampedInt(qint64(r.x) + r.width));
    bounds.maxY = std::max(bounds.maxY, ClampedInt(qint64(r.y) + r.height));
    return true;
}

} // namespace korvel
