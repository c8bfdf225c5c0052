// The main form as a window: its private messages, bringing it to the front
// and the hand-over from the splash window.
#include "core/main/runboardermain.h"

#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/main/splashseam.h"
#include "core/main/windowevents.h"

#include <QApplication>

namespace korvel {

bool TRunboarderMain::event(QEvent *e)
{
    // No exception may leave an event handler.
    try {
        switch (int(e->type())) {
        case WM_STARTMAINLOOP:
            WMStartMainLoop();
            return true;
        case WM_SECONDINSTANCE:
            WMSecondInstance();
            return true;
        default:
            break;
        }
    } catch (const std::exception &ex) {
        korvel::AddStatus(QStringLiteral("EXCEPTION! ") + QString::fromUtf8(ex.what()));
        return true;
    } catch (...) {
        korvel::AddStatus(QStringLiteral("EXCEPTION! unknown exception"));
        return true;
    }
    return QMainWindow::event(e);
}

void TRunboarderMain::WMSecondInstance()
{
    korvel::AddStatus(QStringLiteral("Second instance: brought to front"));
    ForceToFront();
}

// A window that the configuration keeps hidden (or that is not shown yet
// because the configuration is still loading) stays hidden; the splash
// window then is what comes to the front.
void TRunboarderMain::ForceToFront()
{
    if (isVisible() || isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    }
    if (splash::Exists())
        splash::BringToFront(this);
}

void TRunboarderMain::ConfLoaded()
{
    if (!splash::Exists())
        return;
    splash::ShowProgress(false);
    splash::SetText(gResString().GetString(QStringLiteral("res_uprun")));
    if (isVisible()) {
        splash::BringToFront(this);
        splash::FreeForClose();
    } else {
        // The splash stays, and its Cancel button is the way to end.
        splash::ShowCancel(true);
    }
}

} // namespace korvel
