#include "core/common/windowhelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace korvel {

namespace {

// Changing the flags of a shown window re-creates it hidden; show it again
// where it was.
void ApplyWindowFlags(QWidget *window, Qt::WindowFlags flags)
{
    if (window->windowFlags() == flags)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible)
        window->show();
}

void SetCloseButton(QWidget *window, bool on)
{
    // A frameless window has no buttons; their hints would bring a caption
    // back under a window manager.
    if (!window || !window->isWindow() || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return;
    Qt::WindowFlags flags = window->windowFlags();
    if (!flags.testFlag(Qt::CustomizeWindowHint)) {
        if (on)
            return; // the window manager's default buttons include Close
        // Without the customise hint the window manager picks the buttons;
        // keep the usual ones explicitly so that only Close changes.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
               | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    }
    flags.setFlag(Qt::WindowCloseButtonHint, on);
    ApplyWindowFlags(window, flags);
}

} // namespace

void EnableSysMenuClose(QWidget *window)
{
    SetCloseButton(window, true);
}

void DisableSysMenuClose(QWidget *window)
{
    SetCloseButton(window, false);
}

void BringBackToFront(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void CentreOnScreen(QWidget *window, QWidget *owner)
{
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->geometry().center());
    window->move(frame.topLeft());
}

void SetWindowTransparent(QWidget *window, bool on)
{
    if (!window)
        return;
    window->setAttribute(Qt::WA_TransparentForMouseEvents, on);
    if (window->isWindow()) {
        Qt::WindowFlags flags = window->windowFlags();
        flags.setFlag(Qt::WindowTransparentForInput, on);
        ApplyWindowFlags(window, flags);
    }
}

} // namespace korvel
