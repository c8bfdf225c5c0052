#pragma once
// The program launcher (`runprog`): starts programs by command line,
// remembers each under an id while it runs, queues its exit command when it
// ends by itself, and kills a remembered program on request.
#include "intdrivers/actiondriver.h"

#include <QObject>

#include <memory>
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

    // Receives the end notices of the wait threads on the GUI thread; going
    // with the driver, it drops those still queued.
    QObject m_notices;
    std::vector<std::unique_ptr<TWaitThread>> ProgList;
};

} // namespace korvel
