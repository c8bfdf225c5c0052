#pragma once
// SIGTERM, SIGINT and SIGHUP (a session that ends, a service manager that
// stops the program) become a call on the GUI thread, so the program can
// close in order instead of dying in the middle of a command.
#include <functional>

namespace korvel {

// How long the orderly end after a signal may take (the stop list with it)
// before the process ends anyway; and how long the stop list may wait.
inline constexpr int kLastResortSeconds = 8;
inline constexpr int kStopListMilliseconds = 3000;
// The same while the program starts.
inline constexpr int kStartUpLastResortMilliseconds = 500;

// The program is starting: reading and launching its configuration, which
// returns to the event loop only when done.
void SetStartingUp(bool startingUp);

// Installs the handlers; `onSignal` runs on the GUI thread once per signal.
// A GUI thread that does not take a signal up within a few seconds (it waits
// in the foreground on a device or a file) does not hold the program: it
// ends with status 128 + SIGTERM. Call once, after the application object
// exists.
bool InstallTerminationHandler(std::function<void()> onSignal);

} // namespace korvel
