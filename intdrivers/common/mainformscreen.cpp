// The main form as the screen of the drivers.
#include "intdrivers/common/driverscreen.h"

#include "core/config/confignodes.h"
#include "core/main/window/runboardermain.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

namespace korvel {

// Builds the set of callbacks without touching the form. Each lambda captures nothing and asks
// RunboarderMain again when called, so a stored screen never holds a stale form pointer; without a
// form, lookups give null or false and the other calls do nothing.
TDriverScreen MainFormScreen()
{
    TDriverScreen screen;
    screen.findIcon = [](const QString &id) -> TTheIcon * {
        TRunboarderMain *form = RunboarderMain();
        if (!form || !form->IconList)
            return nullptr;
        return form->IconList->Items(form->IconList->SearchItemID(id));
    };
    screen.setIconText = [](const QString &id, const QString &text) {
        TRunboarderMain *form = RunboarderMain();
        if (!form || !form->IconList)
            return;
        // The search result goes straight to Items, and a null icon means there is nothing to
        // write to.
        if (TTheIcon *icon = form->IconList->Items(form->IconList->SearchItemID(id)))
            icon->SetIconText(text);
    };
    screen.setObjectText = [](const QString &id, const QString &text) {
        TRunboarderMain *form = RunboarderMain();
        return form && form->SetObjectText(id, text);
    };
    screen.hasObjectList = [] {
        TRunboarderMain *form = RunboarderMain();
        // A form can be there before its configuration, so both are tested before the object list.
        return form && form->ConfigNodes && bool(form->ConfigNodes->ObjectList);
    };
    screen.forceToFront = [] {
        if (TRunboarderMain *form = RunboarderMain())
            form->ForceToFront();
    };
    return screen;
}

} // namespace korvel
