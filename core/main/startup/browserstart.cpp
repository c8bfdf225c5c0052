/*
 * Looks through the configuration's object list and asks the page engine for its refusal only once
 * a browser object turns up.
 */
#include "core/main/startup/browserstart.h"

#include "core/main/window/runboardermain.h"
#include "platform/webview/enginestart.h"

namespace korvel {

QString BrowserStartRefusal(xml::Node configurationRoot)
{
    const xml::Node objects = xml::Child(configurationRoot, "objectlist");
    // The first match settles the answer, because the refusal does not depend on which object it
    // is.
    for (xml::Node object : xml::Children(objects, "object"))
        if (TRunboarderMain::IsBrowserObject(object))
            return PageEngineRefusal();
    return {};
}

} // namespace korvel
