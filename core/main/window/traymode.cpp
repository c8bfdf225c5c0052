// The notification-area mode: the window hides behind an icon in the
// notification area and plug-in input stays locked until the icon is
// clicked. Where the desktop has no notification area the window is
// minimised instead, and restoring it ends the mode: a user must never be
// left with a hidden window and a lock that nothing can lift.
#include "core/main/window/runboardermain.h"

#include "core/common/windowhelpers.h"
#include "core/drivers/pluginhost.h"
#include "core/main/window/windowevents.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

namespace korvel {

namespace {

// The icon's id and the mouse messages it reports as WM_TRAYNOTIFY.
constexpr qintptr kTrayIconId = 123;

qintptr mouseMessage(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger: return 0x201;     // left button down
    case QSystemTrayIcon::DoubleClick: return 0x203; // left button double click
    case QSystemTrayIcon::Context: return 0x204;     // right button down
    case QSystemTrayIcon::MiddleClick: return 0x207; // middle button down
    case QSystemTrayIcon::Unknown: break;
    }
    return 0;
}

} // namespace

bool TRunboarderMain::SetTrayMode(bool on)
{
    if (on != m_trayMode) {
        m_trayMode = on;
        if (on) {
            ShowTrayIcon();
            if (PluginHost) {
                PluginHost->LockInput();
                m_trayLockedHost = PluginHost;
            }
        } else {
            EndTrayMode();
        }
    }
    if (on) {
        if (m_trayIcon)
            hide();
        else
            showMinimized();
    } else {
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
    return true;
}

void TRunboarderMain::ShowTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_trayIcon) {
        m_trayIcon = new QSystemTrayIcon(this);
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    QCoreApplication::postEvent(
                        this, new TWindowMessage(WM_TRAYNOTIFY, kTrayIconId, mouseMessage(reason)));
                });
    }
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    m_trayIcon->setIcon(icon);
    m_trayIcon->setToolTip(QCoreApplication::applicationName());
    m_trayIcon->show();
}

void TRunboarderMain::EndTrayMode()
{
    const bool wasMinimised = m_trayMode && !m_trayIcon;
    m_trayMode = false;
    if (m_trayIcon) {
        m_trayIcon->hide();
        m_trayIcon->deleteLater();
        m_trayIcon = nullptr;
    }
    if (wasMinimised && isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // The lock belongs to the host that took it; a host loaded since has
    // never seen it.
    if (m_trayLockedHost && m_trayLockedHost == PluginHost)
        PluginHost->UnlockInput(false);
    m_trayLockedHost = nullptr;
}

void TRunboarderMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A window manager may offer minimise also for a frameless window; a
    // kiosk has no panel to bring the window back from, so it comes back
    // at once (after the window manager has finished its change).
    if (event->type() == QEvent::WindowStateChange && m_kiosk && !m_trayMode && isMinimized()) {
        QTimer::singleShot(0, this, [this] {
            if (!m_kiosk || m_trayMode || !isMinimized())
                return;
            BringBackToFront(this);
        });
    }
    // Without a notification area the mode is a minimised window: whoever
    // restores it (the window manager, a task bar) ends the mode.
    if (event->type() == QEvent::WindowStateChange && m_trayMode && !m_trayIcon && !isMinimized()
        && isVisible()) {
        try {
            SetTrayMode(false);
        } catch (...) {
        }
    }
}

void TRunboarderMain::LockPluginInput()
{
    if (PluginHost)
        PluginHost->LockInput();
}

void TRunboarderMain::UnlockPluginInput()
{
    if (PluginHost)
        PluginHost->UnlockInput(false);
}

} // namespace korvel
