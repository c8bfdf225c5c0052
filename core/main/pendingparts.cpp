// Steps of start-up and shutdown that belong to subsystems this build does
// not have yet: the plug-in host, most screen settings and the window's
// resize handling.
//
// Each step does nothing. Where the configuration asks for the feature, it
// writes a status line saying that the feature is not available, so that a
// configuration never seems to have run what it did not. Each is replaced by
// a call into its subsystem when that subsystem joins the build.
#include "core/main/runboardermain.h"

#include "core/common/status.h"
#include "core/config/confignodes.h"

#include <QEvent>
#include <QPointer>

namespace korvel {

namespace {

// Lays the screen objects out again whenever the client area changes size.
class TLayoutOnResize : public QObject
{
public:
    TLayoutOnResize(TRunboarderMain *form, QObject *parent) : QObject(parent), m_form(form) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        // No exception may leave an event handler.
        if (event->type() == QEvent::Resize && m_form) {
            try {
                m_form->LayoutScreenObjects();
            } catch (...) {
            }
        }
        return false;
    }

private:
    QPointer<TRunboarderMain> m_form;
};

void reportUnavailable(const QString &what)
{
    korvel::AddStatus(QStringLiteral("NOT AVAILABLE: ") + what);
}

} // namespace

// ---- Plug-in driver host

bool TRunboarderMain::CreateDriverList() { return true; }

bool TRunboarderMain::LoadPluginDrivers()
{
    const xml::Node settings = ConfigNodes ? ConfigNodes->DriverSettings : xml::Node();
    int count = 0;
    for (xml::Node driver : xml::Children(settings, "driver"))
        if (xml::ReadBool(driver, "active", true))
            ++count;
    if (count > 0)
        reportUnavailable(QStringLiteral("plug-in drivers; %1 not loaded").arg(count));
    return true;
}

void TRunboarderMain::UnloadPluginDrivers() {}

// ---- Window re-layout

void TRunboarderMain::InstallLayoutOnResize()
{
    if (m_layoutOnResize || !ClientArea)
        return;
    m_layoutOnResize = true;
    ClientArea->installEventFilter(new TLayoutOnResize(this, ClientArea));
}

// ---- Screen settings

// Of the screen settings only the window's visibility is applied: without a
// `screen` element the window keeps its defaults and stays hidden.
void TRunboarderMain::SetScreenDetails()
{
    const xml::Node screen = ConfigNodes ? ConfigNodes->ScreenSettings : xml::Node();
    if (!screen)
        return;
    reportUnavailable(QStringLiteral("screen settings; only the window's visibility is applied"));
    if (xml::ReadBool(screen, "invisible", false))
        hide();
    else
        show();
}

} // namespace korvel
