#pragma once
// A program started by us: run from an argument list (never through a
// shell), watched through a pidfd, ended by signal and always reaped. A
// child that is let go before it was reaped passes to one shared reaper,
// which reaps it whenever it ends, so no started program stays a zombie.
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace korvel::platform {

class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess &&other) noexcept;
    ChildProcess &operator=(ChildProcess &&other) noexcept;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    // A child not yet reaped passes to the shared reaper.
    ~ChildProcess();

    // Starts `arguments` (the first names the program, found on PATH) in the
    // current folder, with no file descriptor beyond the three standard ones
    // and with default signal handling. Invalid on failure, with the reason
    // in `error` when given.
    static ChildProcess Spawn(const QStringList &arguments, QString *error = nullptr);
    // The same, with `channel` (a descriptor of ours) handed to the program
    // as its descriptor 3, the one descriptor beyond the standard three.
    static ChildProcess SpawnWithChannel(const QStringList &arguments, int channel, QString *error = nullptr);

    bool isValid() const { return m_pidfd >= 0; }
    pid_t pid() const { return m_pid; }
    // Becomes readable when the process has ended.
    int pidfd() const { return m_pidfd; }

    // Sends a signal through the pidfd, so it can never reach another
    // process that took over the number. False once the process was reaped.
    bool sendSignal(int signal) const;
    // Reaps the process when it has ended; true then, with its wait status
    // in `status`. Afterwards the object is invalid.
    bool tryReap(int *status = nullptr);
    // Waits until the process ends and reaps it.
    bool reap(int *status = nullptr);

private:
    friend void ReapWhenEnded(ChildProcess child);
    void release();

    pid_t m_pid = -1;
    int m_pidfd = -1;
};

// Hands a child to the shared reaper thread (what the destructor does).
void ReapWhenEnded(ChildProcess child);
// Children the reaper still waits for (tests).
int ChildrenAwaitingReap();

} // namespace korvel::platform
