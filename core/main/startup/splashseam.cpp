/*
 * Forwards the start-up code's calls to the one splash window, which is looked up anew each time
 * and never kept here, so a call after the window has gone does nothing. Create also wires the way
 * back: Cancel ends the program through the main form, and closing the splash enables the form's
 * close command again.
 */
#include "core/main/startup/splashseam.h"

#include "core/common/windowhelpers.h"
#include "core/main/window/runboardermain.h"
#include "screen/aboutkorvel.h"

namespace korvel::splash {

namespace {

// Cancel ends the program through the main form: a start that the user
// cancels counts as a start that did not complete; once the configuration
// runs, Cancel is an ordinary end.
void endByCancel()
{
    // The splash can be up before the main form is made; a Cancel in that time has no effect.
    TRunboarderMain *form = RunboarderMain();
    if (!form)
        return;
    if (form->IsStarted())
        form->EndProgram(0);
    else
        form->EndProgram(1, QStringLiteral("the start was cancelled"));
}

} // namespace

bool Exists() { return RunboardAbout() != nullptr; }

void Create(QWidget *owner, const QString &text)
{
    TRunboardAbout *about = CreateRunboardAbout(owner);
    about->TerminateCall = endByCancel;
    // The main window may be closed again once the splash has gone.
    QObject::connect(about, &TRunboardAbout::closing, about, [] {
        // The form is looked up when the signal arrives, as it may not exist yet when the splash
        // is created.
        if (TRunboarderMain *form = RunboarderMain())
            EnableSysMenuClose(form);
    });
    about->SetText(text);
    about->SetProgressInfinite(true);
    about->show();
    // Paints at once, since start-up work may keep the event loop from running for a while.
    about->repaint();
}

void SetText(const QString &text)
{
    if (TRunboardAbout *about = RunboardAbout())
        about->SetText(text);
}

QString Text()
{
    TRunboardAbout *about = RunboardAbout();
    return about ? about->Text() : QString();
}

void SetProgressInfinite(bool on)
{
    if (TRunboardAbout *about = RunboardAbout())
        about->SetProgressInfinite(on);
}

void ShowProgress(bool on)
{
    if (TRunboardAbout *about = RunboardAbout())
        about->SetShowProgress(on);
}

void ShowCancel(bool on)
{
    if (TRunboardAbout *about = RunboardAbout())
        about->SetShowCancel(on);
}

void SetQuickClose()
{
    if (TRunboardAbout *about = RunboardAbout())
        about->SetTimerInterval(1);
}

void StartCloseTimer()
{
    if (TRunboardAbout *about = RunboardAbout())
        about->SetTimerRun(true);
}

void FreeForClose()
{
    if (TRunboardAbout *about = RunboardAbout())
        about->SetFreeForClose(true);
}

void BringToFront(QWidget *parent)
{
    if (TRunboardAbout *about = RunboardAbout())
        about->MyBringtoFront(parent);
}

void Focus()
{
    if (TRunboardAbout *about = RunboardAbout()) {
        about->activateWindow();
        about->setFocus();
    }
}

bool Hide()
{
    TRunboardAbout *about = RunboardAbout();
    // A missing window and a hidden one both give false, so a caller can call Show again only
    // after a true.
    if (!about || !about->isVisible())
        return false;
    about->hide();
    return true;
}

void Show()
{
    if (TRunboardAbout *about = RunboardAbout())
        about->show();
}

void Destroy()
{
    if (TRunboardAbout *about = RunboardAbout()) {
        // The shared pointer is cleared first, so that nothing reached during the delete finds a
        // half-destroyed window.
        SetRunboardAbout(nullptr);
        delete about;
    }
}

} // namespace korvel::splash
