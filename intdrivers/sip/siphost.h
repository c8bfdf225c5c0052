#pragma once
// What the telephone driver needs of the main form: the configuration's
// objects, the icons on screen, the window for the video frame, the sound
// folder and the information dialog.
#include "core/common/xml.h"

#include <QString>

#include <memory>

class QWidget;

namespace korvel {

class TSipHost
{
public:
    virtual ~TSipHost() = default;

    // The configuration's `object` element of that id; nil when none.
    virtual xml::Node ObjectNode(const QString &id) const = 0;
    // The launched configuration has an object list.
    virtual bool HasObjectList() const = 0;
    // The icon text of the object's icon on screen; nothing when not shown.
    virtual void SetIconText(const QString &objectId, const QString &text) = 0;
    // The form's object text operation ("0" = the current entry's object).
    virtual bool SetObjectText(const QString &id, const QString &text) = 0;
    // The icon showing that object, or null.
    virtual QWidget *Icon(const QString &objectId) const = 0;
    // The window that the screen objects live in; null without a form.
    virtual QWidget *MainWindow() const = 0;
    virtual QString SoundFolder() const = 0;
    // The modal information dialog.
    virtual void ShowInformation(const QString &instruction, const QString &content) = 0;
    // The status line of the delayed video start.
    virtual void PostVideoStatus() = 0;
};

// The host of the one main form.
std::unique_ptr<TSipHost> CreateFormSipHost();

} // namespace korvel
