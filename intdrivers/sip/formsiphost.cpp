/*
 * Connects the telephone driver to the main form through the TSipHost interface: object settings,
 * icons, texts, the sound folder, dialogs and a status message. Each method asks RunboarderMain()
 * for the form anew and keeps no pointer, so calls made while the form or one of its parts is
 * absent give an empty result or do nothing. The driver gets the object from the factory at the
 * end and owns it.
 */
#include "intdrivers/sip/siphost.h"

#include "core/common/dialogs.h"
#include "core/config/confignodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/windowevents.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

#include <QCoreApplication>

namespace korvel {

namespace {

class TFormSipHost : public TSipHost
{
public:
    xml::Node ObjectNode(const QString &id) const override
    {
        // An empty node stands for a missing form, missing configuration or an empty id alike.
        const TRunboarderMain *form = RunboarderMain();
        if (!form || !form->ConfigNodes || id.isEmpty())
            return {};
        return xml::ChildByAttribute(form->ConfigNodes->ObjectList, "object", "id", id);
    }

    bool HasObjectList() const override
    {
        const TRunboarderMain *form = RunboarderMain();
        return form && form->ConfigNodes && form->ConfigNodes->ObjectList;
    }

    TTheIcon *icon(const QString &objectId) const
    {
        const TRunboarderMain *form = RunboarderMain();
        if (!form || !form->IconList || objectId.isEmpty())
            return nullptr;
        return form->IconList->Items(form->IconList->SearchItemID(objectId));
    }

    void SetIconText(const QString &objectId, const QString &text) override
    {
        if (TTheIcon *i = icon(objectId))
            i->SetIconText(text);
    }

    bool SetObjectText(const QString &id, const QString &text) override
    {
        TRunboarderMain *form = RunboarderMain();
        return form && form->SetObjectText(id, text);
    }

    // Null when the form, its icon list or the id is missing, so callers must test it.
    QWidget *Icon(const QString &objectId) const override { return icon(objectId); }

    QWidget *MainWindow() const override
    {
        TRunboarderMain *form = RunboarderMain();
        return form ? form->ClientArea : nullptr;
    }

    QString SoundFolder() const override
    {
        const TRunboarderMain *form = RunboarderMain();
        return form && form->ProgOptions ? form->ProgOptions->SndPath : QString();
    }

    void ShowInformation(const QString &instruction, const QString &content) override
    {
        if (TRunboarderMain *form = RunboarderMain())
            form->MessageDlgOK(instruction, content, QString(), DialogIcon::Information);
    }

    void PostVideoStatus() override
    {
        // The event is created only when there is a form, because postEvent takes ownership of it.
        // It is handled later from the event loop, not during this call.
        if (TRunboarderMain *form = RunboarderMain())
            QCoreApplication::postEvent(form, new TWindowMessage(WM_SIPSTATUS, 1, 1));
    }
};

} // namespace

std::unique_ptr<TSipHost> CreateFormSipHost() { return std::make_unique<TFormSipHost>(); }

} // namespace korvel
