#pragma once
// How the browser actions find a browser frame of the menu on screen.
#include <QString>

#include <functional>

namespace korvel {

class TBrowserFrameOps;
class TRunboarderMain;

// The browser frame whose id equals `id` exactly (ids of browser frames are
// case-sensitive, unlike those of icons); null when the menu on screen has
// none. The frame lives until the next menu is shown: do not keep it.
TBrowserFrameOps *FindBrowserFrame(TRunboarderMain &form, const QString &id);

// Replaces the search of FindBrowserFrame (tests); an empty function brings
// the built-in search back.
using TBrowserFrameLookup = std::function<TBrowserFrameOps *(TRunboarderMain &, const QString &)>;
void SetBrowserFrameLookup(TBrowserFrameLookup lookup);

} // namespace korvel
