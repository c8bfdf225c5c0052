// The splash window is not part of this build yet: there is no window, and
// every call finds none. Exists() stays false, so callers skip their splash
// steps as they do after the splash has closed itself.
#include "core/main/splashseam.h"

namespace korvel::splash {

bool Exists() { return false; }
void Create(QWidget *, const QString &) {}
void SetText(const QString &) {}
void SetProgressInfinite(bool) {}
void ShowProgress(bool) {}
void ShowCancel(bool) {}
void SetQuickClose() {}
void StartCloseTimer() {}
void FreeForClose() {}
void BringToFront(QWidget *) {}
void Focus() {}
bool Hide() { return false; }
void Show() {}
void Destroy() {}

} // namespace korvel::splash
