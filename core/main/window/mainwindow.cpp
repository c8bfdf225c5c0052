// The main form as a window: its private messages, the status bar, the
// re-layout on resize and activation, bringing it to the front and the
// hand-over from the splash window.
#include "core/main/window/runboardermain.h"

#include "core/common/moduleversion.h"
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/common/textformat.h"
#include "core/common/windowhelpers.h"
#include "core/main/startup/splashseam.h"
#include "core/main/window/statuslog.h"
#include "core/main/window/statuspanels.h"
#include "core/main/window/windowevents.h"
#include "screen/aboutkorvel.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QStatusBar>

namespace korvel {

namespace {

// Mouse message numbers that the notification-area icon reports.
constexpr qintptr kLeftButtonDown = 0x201;

} // namespace

bool TRunboarderMain::event(QEvent *e)
{
    // No exception may leave an event handler.
    try {
        switch (int(e->type())) {
        case WM_STARTMAINLOOP:
            WMStartMainLoop();
            return true;
        case WM_RELAYOUT:
            FormResize(nullptr);
            return true;
        case WM_SHOWINFO:
            WMShowInfo();
            return true;
        case WM_SECONDINSTANCE:
            WMSecondInstance();
            return true;
        case WM_SIPSTATUS:
            if (auto *message = dynamic_cast<TWindowMessage *>(e))
                WMSipStatus(*message);
            return true;
        case WM_TRAYNOTIFY:
            if (auto *message = dynamic_cast<TWindowMessage *>(e))
                WMTrayNotify(*message);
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

// The line reads "SIP:: SendVideo on" for the SIP driver's message (both
// parameters 1); its readers know it with the two colons.
void TRunboarderMain::WMSipStatus(const TWindowMessage &message)
{
    korvel::AddStatus(FormatText(QStringLiteral("%s: %s"),
                                 {message.WParam == 1 ? QStringLiteral("SIP:") : QStringLiteral("???"),
                                  message.LParam == 1 ? QStringLiteral("SendVideo on")
                                                      : QStringLiteral("???")}));
}

void TRunboarderMain::WMShowInfo()
{
    TModuleVersion version;
    GetModuleVersion(version);
    const QStringList numbers{QString::number(version.major()), QString::number(version.minor()),
                              QString::number(version.release()), QString::number(version.build())};
    // No built-in table has this text: without one from the configuration
    // or the program's string file the box shows the bare version rather
    // than nothing.
    const QString pattern = gResString().GetString(QStringLiteral("msg_info"));
    const QString text = pattern.isEmpty() ? numbers.join(u'.') : FormatText(pattern, numbers);
    LockPluginInput();
    struct Unlock
    {
        TRunboarderMain *form;
        ~Unlock() { form->UnlockPluginInput(); }
    } unlock{this};
    ShowInformationBox(this, text);
}

void TRunboarderMain::WMTrayNotify(const TWindowMessage &message)
{
    if (message.LParam == kLeftButtonDown)
        SetTrayMode(false);
}

// A window that the configuration keeps hidden (or that is not shown yet
// because the configuration is still loading) stays hidden; the splash
// window then is what comes to the front.
void TRunboarderMain::ForceToFront()
{
    if (isVisible() || isMinimized()) {
        BringBackToFront(this);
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

// ---------------------------------------------------------------------------
// Status bar and re-layout

// Four panels, 200, 200, 200 and 150 pixels wide; the bar starts hidden.
void TRunboarderMain::CreateStatusBar()
{
    m_statusPanels = new TStatusPanels({200, 200, 200, 150}, this);
    statusBar()->addWidget(m_statusPanels, 1);
    StatusPanels = m_statusPanels->panels();
    statusBar()->hide();
}

void TRunboarderMain::LayoutStatusPanels()
{
    if (!m_statusPanels || StatusPanels.isEmpty())
        return;
    // The bar spans the window; while hidden it has not been laid out yet.
    const int barWidth = statusBar()->isVisible() ? statusBar()->width() : width();
    m_statusPanels->setPanelWidth(barWidth / int(StatusPanels.size()));
}

void TRunboarderMain::FormResize(QObject *sender)
{
    if (fNoResize)
        return;
    LayoutStatusPanels();
    LayoutScreenObjects();
    // Some screen objects settle only once the resize is through: one more
    // pass afterwards.
    if (sender)
        QCoreApplication::postEvent(this, new TWindowMessage(WM_RELAYOUT));
}

void TRunboarderMain::FormActivate() { FormResize(nullptr); }

void TRunboarderMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    try {
        FormResize(this);
    } catch (const std::exception &e) {
        korvel::AddStatus(QStringLiteral("EXCEPTION! ") + QString::fromUtf8(e.what()));
    } catch (...) {
        korvel::AddStatus(QStringLiteral("EXCEPTION! unknown exception"));
    }
}

} // namespace korvel
