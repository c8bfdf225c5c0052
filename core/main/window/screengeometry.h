#pragma once
// The arithmetic of the screen settings, kept apart so that it can be
// checked for screens that the test machine does not have.
#include <QtGlobal>

namespace korvel {

// A length that a configuration gives for a 96 dots-per-inch screen, in
// pixels of a screen with `dpi` dots per inch (rounded).
int ScaledToScreen(int length96, qreal dpi);

// The left (or top) edge that centres a window whose outer length is
// `outerLength` on a screen `screenLength` long; negative when it is larger.
int CentredEdge(int screenLength, int outerLength);

} // namespace korvel
