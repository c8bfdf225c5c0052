#pragma once
// What icons and their list need from the main form. The main form fills one
// host per configuration launch and hands it to every icon list it creates;
// icons keep it for their resize and destroy notices.
#include "core/common/types.h"
#include "core/common/xml.h"

#include <QImage>
#include <QString>

#include <functional>

namespace korvel {

class TTempNodeList;

// The screen's standard pictures that an icon shows when its object names
// none of its own.
enum class TStdPicture { Background, Shine };

struct TIconHost
{
    // The program's picture folder: relative picture paths and the pictures
    // of HTML texts are read from it, and only from it.
    QString picPath;
    // The configuration's `objectlist` (picture references by object id).
    std::function<xml::Node()> objectList;
    // The standard picture of a state; a null image when the screen has none.
    std::function<QImage(TStdPicture, TObjectState)> standardPicture;

    // Makes the object-change notices. Not owned.
    const TTempNodeList *tempNodes = nullptr;
    // Runs an object-change notice as a blocking command without variable
    // lists and returns its success. The notice stays ours: the callee must
    // not keep the node.
    std::function<bool(xml::Node notice)> runNotice;
    // Whether a loaded plug-in has the command device of that number.
    std::function<bool(int device)> isDeviceServed;
    // Whether the internal driver of that name is loaded.
    std::function<bool(const QString &driver)> isIntDriverLoaded;
    // Runs the named event list of an object element blocking (the element's
    // own list, else the configuration's list of that name).
    std::function<bool(xml::Node object, const QString &listName)> runObjectList;

    xml::Node ObjectList() const { return objectList ? objectList() : xml::Node(); }
    QImage StandardPicture(TStdPicture kind, TObjectState state) const
    {
        return standardPicture ? standardPicture(kind, state) : QImage();
    }
};

} // namespace korvel
