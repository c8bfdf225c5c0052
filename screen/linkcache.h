#pragma once
// The choice of the next link from the links that a browser frame read when
// its document completed: no script runs for links that cannot be shown.
#include "platform/webview/linkscripts.h"

namespace korvel {

// True when the link has a size and lies, at least in part, where scrolling
// can bring it into view.
bool IsShowableLink(const TLinkSnapshot &links, int index);

// The first showable link from `from` on, towards the end of the list or,
// backwards, towards its start; -1 when none is left.
int NextShowableLink(const TLinkSnapshot &links, int from, bool backwards);

} // namespace korvel
