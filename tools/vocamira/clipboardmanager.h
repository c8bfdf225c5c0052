#pragma once
// Whether a copied text stays pasteable after this program ends. On X11 the
// text lives in the program that copied it. When the program ends, Qt hands
// it to a clipboard manager (the freedesktop protocol: the owner of the
// CLIPBOARD_MANAGER selection takes the SAVE_TARGETS of the clipboard) if one
// runs; without one the text is gone.

typedef struct _XDisplay Display;

namespace korvel::vocamira {

// A clipboard manager runs on `display`.
bool ClipboardManagerRuns(Display *display);

// The application's copied text outlives it: a clipboard manager runs on
// its X11 display. False where that cannot be told (another platform).
bool CopiedTextOutlivesProgram();

} // namespace korvel::vocamira
