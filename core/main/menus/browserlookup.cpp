// This build has no browser frames yet (the form's BrowserList stays
// empty): the built-in search finds none, and each browser action fails as
// for an unknown id. The browser frames fill builtInSearch with the search
// of TBrowserList (exact comparison of ids).
#include "core/main/menus/browserlookup.h"

#include "core/main/window/runboardermain.h"

namespace korvel {

namespace {

TBrowserFrameOps *builtInSearch(TRunboarderMain &, const QString &) { return nullptr; }

TBrowserFrameLookup &installedLookup()
{
    static TBrowserFrameLookup lookup;
    return lookup;
}

} // namespace

TBrowserFrameOps *FindBrowserFrame(TRunboarderMain &form, const QString &id)
{
    if (const TBrowserFrameLookup &lookup = installedLookup())
        return lookup(form, id);
    return builtInSearch(form, id);
}

void SetBrowserFrameLookup(TBrowserFrameLookup lookup) { installedLookup() = std::move(lookup); }

} // namespace korvel
