#pragma once
// Keeps the library that holds this code loaded for the rest of the process:
// for a thread that is left behind in a device call, so that it never returns
// into code that an unload took away. Plain C++ without Qt.

namespace korvel::audio {

void keepThisCodeLoaded();

} // namespace korvel::audio
