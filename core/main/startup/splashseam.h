#pragma once
// The start-up code's calls to the splash window (screen/aboutkorvel.h).
// Every call first tests whether a splash window exists: it may have closed
// itself, as every user of the splash window must expect.
#include <QString>

class QWidget;

namespace korvel::splash {

bool Exists();
// Creates and shows the splash window with `text`, its progress bar on and
// endless. `owner` may be null (the program entry) or the main form.
void Create(QWidget *owner, const QString &text);
void SetText(const QString &text);
// The text shown now; empty when no splash window exists.
QString Text();
void SetProgressInfinite(bool on);
void ShowProgress(bool on);
void ShowCancel(bool on);
// The closing timer runs out after 1 ms: the splash closes as soon as it may.
void SetQuickClose();
// Starts the closing timer.
void StartCloseTimer();
// Lets the splash close when its timer has run out (at once when it has).
void FreeForClose();
// Brings the splash to the front above `parent`, which gets the focus back
// when the splash closes.
void BringToFront(QWidget *parent);
void Focus();
// Hides the splash window; true when it was shown.
bool Hide();
void Show();
// Closes and frees the splash window.
void Destroy();

} // namespace korvel::splash
