#pragma once
// What browser frames need from the main form. The form fills one host and
// hands it to every browser list it creates.
#include "core/common/xml.h"

#include <QString>

#include <functional>

namespace korvel {

struct TBrowserHost
{
    // The configuration's `object` element of that id; empty when it has
    // gone (a frame never keeps the element itself).
    std::function<xml::Node(const QString &objectId)> objectNode;
    // Runs the error lists of the object (`onerrorenter`, `onerror`,
    // `onerrorexit`, stopping at the first that fails) for a refused
    // address. Called from a queued call, never inside the web engine.
    std::function<void(const QString &objectId)> runErrorLists;
    // Puts the highlight frame around the current entry again.
    std::function<void()> frameCurrentEntry;

    xml::Node ObjectNode(const QString &id) const { return objectNode ? objectNode(id) : xml::Node(); }
    void FrameCurrentEntry() const
    {
        if (frameCurrentEntry)
            frameCurrentEntry();
    }
};

} // namespace korvel
