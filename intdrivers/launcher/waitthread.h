#pragma once
// Watches one started program on a thread of its own. When the program ends
// by itself, its exit command (if any) is queued with the variable `progid`;
// when the thread is told to stop first, nothing is queued. Either way the
// thread then reports its end, and the program is reaped (now, or by the
// shared reaper when it is still running).
#include "core/drivers/drvgeneric.h"
#include "platform/process/childprocess.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace korvel {

class TWaitThread
{
public:
    // `ended` runs on the watching thread after its last step.
    TWaitThread(platform::ChildProcess program, const QString &progId, xml::OwnedNode exitCommand,
                TSendCmd sendCmd, std::function<void(TWaitThread *)> ended);
    // Tells the thread to stop and waits until it has ended.
    ~TWaitThread();
    TWaitThread(const TWaitThread &) = delete;
    TWaitThread &operator=(const TWaitThread &) = delete;

    const QString &ProgID() const { return m_progId; }
    // Wakes exactly this thread; its exit command is not run.
    void Stop();
    // Stop, then kill the program. True when the program got the signal.
    bool TerminateProgram();

private:
    void Execute();
    void Wake();

    platform::ChildProcess m_program;  // guarded by m_programLock
    std::mutex m_programLock;
    const QString m_progId;
    const xml::OwnedNode m_exitCommand;
    const TSendCmd m_sendCmd;
    const std::function<void(TWaitThread *)> m_ended;
    std::atomic<bool> m_stopping{false};
    int m_stopSignal = -1;
    std::thread m_thread;
};

} // namespace korvel
