#pragma once
// The system's bell ("beep" and the hot keys that beep), behind a seam so
// that tests can hear it without a sound.
#include <functional>

namespace korvel {

// Rings the bell for a sound type (the number a configuration gives; this
// platform has one bell for all of them); true when it rang.
using SystemBell = std::function<bool(int soundType)>;

// Installs the bell that SystemBeep rings (empty: the platform's own) and
// gives the previous one back.
SystemBell SetSystemBell(SystemBell bell);

// The platform's bell rings when the program has a window system to ring
// it; false without one.
bool SystemBeep(int soundType = 0);

} // namespace korvel
