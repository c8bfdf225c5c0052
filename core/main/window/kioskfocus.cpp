// The focus without a window manager. When a window closes, the X server
// moves its focus to the root window (or "pointer root", or none), and no
// manager hands it on: keys then reach no program, and input plug-ins that
// count only while the program has the focus count nothing. The program
// takes such a focus back; a focus on any other window stays where it is.
#include "core/main/window/runboardermain.h"

#include "platform/windowfocus/rootfocus.h"
#include "platform/windowfocus/windowfocus.h"

#include <QGuiApplication>
#include <QWindow>

namespace korvel {

void TRunboarderMain::KeepKioskFocus()
{
    auto *watch = new platform::TRootFocusWatch(this);
    connect(watch, &platform::TRootFocusWatch::focusFellToRoot, this, [this] {
        // An open dialog or notification is where keys belong; a hidden
        // main window (notification-area mode) takes nothing.
        QWindow *modal = QGuiApplication::modalWindow();
        QWindow *target = modal && modal->isVisible() ? modal : isVisible() ? windowHandle() : nullptr;
        platform::TakeFocusFromRoot(target);
    });
}

} // namespace korvel
