// The browser actions reach the frames of the menu shown through the form's
// browser list, which compares ids exactly.
#include "core/main/menus/browserlookup.h"

#include "core/main/window/runboardermain.h"
#include "screen/browserlist.h"
#include "screen/thebrowser.h"

namespace korvel {

namespace {

TBrowserFrameOps *builtInSearch(TRunboarderMain &form, const QString &id)
{
    const TBrowserList *browsers = form.BrowserList.get();
    return browsers ? browsers->Items(browsers->SearchItemID(id)) : nullptr;
}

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
