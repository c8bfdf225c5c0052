// Internal actions on the main window, the splash window, the notification
// window and the status log.
#include "core/main/actions/intactions.h"

#include "core/common/colors.h"
#include "core/common/status.h"
#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/window/runboardermain.h"
#include "core/main/startup/splashseam.h"
#include "screen/notifykorvel.h"
#include "screen/shade.h"

namespace korvel {

namespace {

constexpr int kDefaultDuration = 2000;
constexpr TColor kBlack = 0x000000;

xml::Node screenSettings(const TRunboarderMain &form)
{
    return form.ConfigNodes ? form.ConfigNodes->ScreenSettings : xml::Node();
}

// A colour text of the configuration; kNoColor also for a malformed "#" value.
TColor colorOf(const QString &text)
{
    bool ok = true;
    const TColor color = ColorFromNameChecked(text, &ok);
    return ok ? color : kNoColor;
}

// The shade's opacity: the message's own when it gives one (0 or more),
// else the screen settings'; only the low byte counts.
int shadeAlpha(xml::Node data, xml::Node screen)
{
    int alpha = xml::ReadInteger(data, "shadealpha", -1);
    if (alpha < 0)
        alpha = screen ? xml::ReadInteger(screen, "shadealpha", kDefaultShadeAlpha) : kDefaultShadeAlpha;
    return alpha & 0xFF;
}

TColor shadeColor(xml::Node data, xml::Node screen)
{
    const TColor own = colorOf(xml::ReadString(data, "shadecolor"));
    if (own != kNoColor)
        return own;
    const TColor configured = screen ? colorOf(xml::ReadString(screen, "shadecolor")) : kNoColor;
    return ColorOrDefault(configured, kBlack);
}

} // namespace

// setvisible: True shows the main window and lets the splash window go;
// False hides the main window behind a splash window, made anew when it has
// closed, which then carries the messages and the progress.
bool ActSetVisible(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    if (xml::ReadBool(action.cmd, "data", true)) {
        form.show();
        if (splash::Exists()) {
            splash::SetProgressInfinite(false);
            splash::ShowProgress(false);
            splash::BringToFront(&form);
            splash::FreeForClose();
        }
    } else {
        if (!splash::Exists()) {
            splash::Create(&form, QString());
            splash::SetProgressInfinite(false);
        }
        splash::Focus();
        form.hide();
    }
    return true;
}

// setmsgtext: the splash window's text; fails when the splash window has
// closed.
bool ActSetMsgText(TIntAction &action)
{
    if (!splash::Exists())
        return false;
    splash::SetText(ReadChildText(action.cmd, "data"));
    return true;
}

// showwait: True shows a running progress bar with a Cancel button on the
// splash window, False takes both away.
bool ActShowWait(TIntAction &action)
{
    if (!splash::Exists())
        return false;
    const bool on = xml::ReadBool(action.cmd, "data", false);
    splash::ShowProgress(on);
    splash::ShowCancel(on);
    splash::SetProgressInfinite(on);
    return true;
}

bool ActBringToFront(TIntAction &action)
{
    action.form.ForceToFront();
    return true;
}

// displaymessage: a notification over the main window, by default over a
// shade; returns when the notification has gone. Fails while another
// notification shows.
bool ActDisplayMessage(TIntAction &action)
{
    const xml::Node data = xml::Child(action.cmd, "data");
    if (!data)
        return false;
    const xml::Node screen = screenSettings(action.form);
    const int alpha = shadeAlpha(data, screen);
    const TColor color = shadeColor(data, screen);
    const QString text = ReadChildText(data, "text");
    const int duration = xml::ReadInteger(data, "duration", kDefaultDuration);
    TRunboarderMain &form = action.form;
    if (xml::ReadBool(data, "shade", true))
        return ShowNotification(text, duration, &form, &form, alpha, ToQColor(color));
    return ShowNotification(text, duration, &form);
}

// writetostatus: the text of `data` as it is written: a value bound to this
// machine stays enciphered, since the status log is kept in a file.
bool ActWriteToStatus(TIntAction &action)
{
    const xml::Node data = xml::Child(action.cmd, "data");
    korvel::AddStatus(data ? xml::Text(data) : QStringLiteral("Custom: no data"));
    return true;
}

} // namespace korvel
