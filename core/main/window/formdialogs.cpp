// The modal dialogs of the main form. All go through the dialog layer.
//
// While a dialog is shown plug-in input is locked, keys reach the dialog
// and the fire state is entered, so that drivers treat the dialog like a
// fire. Afterwards each of these is given back as it was found: a dialog
// that a fire list shows must not end that fire.
#include "core/main/window/runboardermain.h"

#include "core/common/dialogs.h"
#include "core/common/resstring.h"
#include "core/drivers/pluginhost.h"
#include "core/main/startup/splashseam.h"

#include <QCoreApplication>

namespace korvel {

namespace {

// The fire state; each change is broadcast once.
void setEntered(TRunboarderMain &form, bool entered)
{
    if (form.fEntered == entered)
        return;
    form.fEntered = entered;
    form.BroadCastFire(entered ? TRunboarderMain::TBroadCastFire::bfenter
                               : TRunboarderMain::TBroadCastFire::bfexit);
}

// Everything a dialog changes on the form, undone when it goes, whatever
// happens while the dialog is open.
class DialogScope
{
public:
    explicit DialogScope(TRunboarderMain &form)
        : m_form(form)
        , m_wasEntered(form.fEntered)
        , m_killKeys(form.fKillKeys)
    {
        setEntered(m_form, true);
        // The splash window would cover the dialog.
        m_splashHidden = splash::Exists() && splash::Hide();
        m_host = m_form.PluginHost;
        if (m_host)
            m_host->LockInput();
        // Keys reach the dialog.
        m_form.fKillKeys = false;
    }
    ~DialogScope()
    {
        m_form.fKillKeys = m_killKeys;
        // A host that went while the dialog was open took its lock along.
        if (m_host && m_host == m_form.PluginHost)
            m_host->UnlockInput(false);
        setEntered(m_form, m_wasEntered);
        if (m_splashHidden && splash::Exists())
            splash::Show();
    }
    DialogScope(const DialogScope &) = delete;
    DialogScope &operator=(const DialogScope &) = delete;

private:
    TRunboarderMain &m_form;
    bool m_wasEntered;
    bool m_killKeys;
    bool m_splashHidden = false;
    TPluginHost *m_host = nullptr;
};

} // namespace

void TRunboarderMain::MessageDlgOK(const QString &instruction, const QString &content,
                                   const QString &buttonText, DialogIcon icon)
{
    DialogRequest request;
    request.title = QCoreApplication::applicationName();
    request.instruction = instruction;
    request.content = content;
    request.icon = icon;
    request.buttons = {buttonText.isEmpty() ? gResString().GetString(QStringLiteral("msg_ok"))
                                            : buttonText};
    request.parent = isVisible() ? this : nullptr;

    DialogScope scope(*this);
    ShowDialog(request);
}

bool TRunboarderMain::MessageDlgYesNo(const QString &instruction, const QString &content,
                                      const QString &yesText, const QString &noText)
{
    DialogRequest request;
    request.title = QCoreApplication::applicationName();
    request.instruction = instruction;
    request.content = content;
    request.icon = DialogIcon::Question;
    request.buttons = {yesText, noText};
    request.parent = isVisible() ? this : nullptr;

    DialogScope scope(*this);
    return ShowDialog(request) == 0;
}

void TRunboarderMain::ShowErrorDialog(const QString &content)
{
    m_launchError = content;
    MessageDlgOK(gResString().GetString(QStringLiteral("err_error")), content,
                 gResString().GetString(QStringLiteral("err_error_ok")), DialogIcon::Error);
}

} // namespace korvel
