#pragma once
// The interval timer driver (`timer`): named millisecond timers started and
// stopped at run time; each queues its command once or periodically with
// the variable `timerid`.
#include "intdrivers/actiondriver.h"

#include <QTimer>

#include <map>
#include <memory>

namespace korvel {

class TDrvTimer : public TActionDriver
{
public:
    explicit TDrvTimer(xml::Node settings);
    ~TDrvTimer() override;

    // The timer of that id (ignoring case) exists and is running.
    bool IsRunning(const QString &id) const;
    int TimerCount() const { return int(TimerList.size()); }
    // Milliseconds until the timer of that id fires; -1 when none runs.
    int RemainingTime(const QString &id) const;

protected:
    bool RunAction(const QString &action, xml::Node data) override;

private:
    struct TTimerInfo
    {
        QString Timerid;
        bool Periodic = false;
        xml::OwnedNode Commandnode;
        std::unique_ptr<QTimer> Timer;
        // Alive while the command last queued waits or runs.
        std::weak_ptr<void> Queued;
    };

    bool Start(xml::Node data);
    bool Stop(xml::Node data);
    TTimerInfo &FindOrCreateTimer(const QString &id);
    bool DeleteTimer(const QString &id);
    void Expired(const QString &key);

    // Keyed by the id folded to lower case.
    std::map<QString, std::unique_ptr<TTimerInfo>> TimerList;
};

} // namespace korvel
