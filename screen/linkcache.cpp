/*
 * Tests link boxes against the document's area and walks the list either way to the first that
 * passes.
 */
#include "screen/linkcache.h"

namespace korvel {

bool IsShowableLink(const TLinkSnapshot &links, int index)
{
    if (index < 0 || size_t(index) >= links.boxes.size())
        return false;
    const TLinkBox &b = links.boxes[size_t(index)];
    return b.width > 0 && b.height > 0 && b.x + b.width > 0 && b.y + b.height > 0
           && b.x < links.documentWidth && b.y < links.documentHeight;
}

int NextShowableLink(const TLinkSnapshot &links, int from, bool backwards)
{
    const int count = int(links.boxes.size());
    const int step = backwards ? -1 : 1;
    // `from` itself is tested first; a start outside the list gives -1.
    for (int i = from; i >= 0 && i < count; i += step)
        if (IsShowableLink(links, i))
            return i;
    return -1;
}

} // namespace korvel
