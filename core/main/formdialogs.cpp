// The modal dialogs of the main form. All go through the dialog layer.
#include "core/main/runboardermain.h"

#include "core/common/dialogs.h"
#include "core/common/resstring.h"
#include "core/main/splashseam.h"

#include <QCoreApplication>

namespace korvel {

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

    // The splash window would cover the dialog; keys reach the dialog.
    const bool splashHidden = splash::Exists() && splash::Hide();
    fKillKeys = false;
    ShowDialog(request);
    fKillKeys = true;
    if (splashHidden && splash::Exists())
        splash::Show();
}

void TRunboarderMain::ShowErrorDialog(const QString &content)
{
    m_launchError = content;
    MessageDlgOK(gResString().GetString(QStringLiteral("err_error")), content,
                 gResString().GetString(QStringLiteral("err_error_ok")), DialogIcon::Error);
}

} // namespace korvel
