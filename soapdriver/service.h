#pragma once
// The user-interface service "kwu" on TCP port 8003, on threads of its own.
#include <string>

namespace korvel::domelo {

// Starts the server thread; false when the thread cannot start.
bool StartServer();
// Sets the stop flag and ends the server thread: a request being read is
// cut at once, one being answered gets 3000 ms; then the listening socket
// is closed and the thread gets 3000 ms more.
void StopServer();

} // namespace korvel::domelo
