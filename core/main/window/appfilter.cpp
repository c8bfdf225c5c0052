// The application's event filter: the service hot keys and the input that
// the main window keeps away from the program's controls.
//
// Keyboard and mouse input from the window system is handed first to the
// window (QWindow) it is meant for, then to the widget inside it, and from
// there on up the widget's parents. The filter decides at the window, where
// every event passes exactly once; a swallowed event never reaches a widget.
#include "core/main/window/runboardermain.h"

#include "core/common/dialogs.h"
#include "core/common/status.h"
#include "core/main/window/virtualkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>

namespace korvel {

void TRunboarderMain::InstallAppMessageFilter()
{
    if (m_appFilterInstalled)
        return;
    m_appFilterInstalled = true;
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        try {
            FormActivate();
        } catch (...) {
        }
    });
}

bool TRunboarderMain::eventFilter(QObject *watched, QEvent *event)
{
    try {
        if (watched == ClientArea && event->type() == QEvent::Resize)
            PlaceWallPaper();
        if (m_appFilterInstalled && AppMessageFilter(watched, event))
            return true;
    } catch (const std::exception &e) {
        korvel::AddStatus(QStringLiteral("EXCEPTION! ") + QString::fromUtf8(e.what()));
    } catch (...) {
        korvel::AddStatus(QStringLiteral("EXCEPTION! unknown exception"));
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {

// Whether the receiver is a window, found by its address alone. The filter
// sees every event of the program, also those of the page engine's own
// objects, whose classes are built without type information: no member of
// an object that is not known to be a window is called (a sanitizer's type
// check would fail on it).
bool IsWindow(const QObject *receiver)
{
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [receiver](const QWindow *window) { return static_cast<const QObject *>(window) == receiver; });
}

} // namespace

bool TRunboarderMain::AppMessageFilter(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress
        && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
        && type != QEvent::Wheel)
        return false;
    if (!receiver || !IsWindow(receiver))
        return false;
    // While the window is hidden nothing is filtered. While a dialog of the
    // program is open its keys are its own: the Esc that closes it must not
    // also restart the configuration.
    if (!isVisible() || IsDialogOpen() || QApplication::activeModalWidget())
        return false;

    switch (type) {
    case QEvent::KeyPress:
        return HandleServiceKey(WindowsVirtualKey(*static_cast<QKeyEvent *>(event)));
    case QEvent::KeyRelease:
        return true;
    case QEvent::Wheel:
        return IsOverBrowserIcon(static_cast<QWheelEvent *>(event)->globalPosition().toPoint());
    default:
        return IsOverBrowserIcon(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
    }
}

} // namespace korvel
