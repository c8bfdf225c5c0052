#pragma once
// The program launcher (`runprog`): starts programs by command line,
// remembers each under an id while it runs, queues its exit command when it
// ends by itself, and kills a remembered program on request.
#include "intdrivers/actiondriver.h"
#include "intdrivers/launcher/endnotices.h"

#include <memory>
#include <mutex>
#include <vector>

namespace korvel {

class TWaitThread;

class TDrvRunProg : public TActionDriver
{
public:
    explicit TDrvRunProg(xml::Node settings);
    // Stops every wait thread (no exit command runs; the programs go on).
    ~TDrvRunProg() override;

    // Index of the program remembered under `progId` (ignoring case); -1.
    int FindProgID(const QString &progId) const;
    int RunningCount() const { return int(ProgList.size()); }

protected:
    bool RunAction(const QString &action, xml::Node data) override;

private:
    bool ExecuteProg(xml::Node data);
    bool TerminateProg(xml::Node data);
    // A wait thread has ended: forget its program (GUI thread).
    void ThreadTerminate(TWaitThread *thread);

    // The wait threads that have ended, handed over by them (under the
    // lock) and taken by the GUI thread when the notice arrives.
    void TakeEndedThreads();
    std::mutex m_endedLock;
    std::vector<TWaitThread *> m_ended;
    // Receives the end notices on the GUI thread; going with the driver, it
    // drops those still queued.
    TEndNotices m_notices{[this] { TakeEndedThreads(); }};
    std::vector<std::unique_ptr<TWaitThread>> ProgList;
};

} // namespace korvel
