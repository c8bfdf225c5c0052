#pragma once
// Work that a termination signal cannot wait for: while a scope of this
// kind is open (reading a configuration file of any size, which runs on the
// GUI thread and does not return to the event loop), a signal ends the
// process at once instead of waiting for the work to finish. Nothing is
// written in such a scope, so nothing is lost.

namespace korvel {

class EndAtOnceOnSignal
{
public:
    explicit EndAtOnceOnSignal(int exitCode);
    ~EndAtOnceOnSignal();
    EndAtOnceOnSignal(const EndAtOnceOnSignal &) = delete;
    EndAtOnceOnSignal &operator=(const EndAtOnceOnSignal &) = delete;

private:
    int m_previous;
};

// The exit code to end with now, or -1 when no such scope is open.
// Async-signal-safe.
int ExitCodeAtOnceOnSignal();

} // namespace korvel
