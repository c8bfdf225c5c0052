#pragma once
// One clock-time timer: a copy of its `timer` element, its points (times of
// day with their commands, earliest first) and, while it runs, a thread that
// sleeps on the wall clock until the current point's due time, queues that
// point's command with `timerid` and moves on to the next point.
#include "core/drivers/drvgeneric.h"

#include <QDateTime>
#include <QTime>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace korvel {

class TClockTimer
{
public:
    using Clock = std::function<QDateTime()>;

    // Throws EIntDrvException "Could not create timer" with the system's
    // reason when the system has no timer for it.
    TClockTimer(const QString &id, const TSendCmd *sendCmd, Clock clock);
    // Stops the thread first.
    ~TClockTimer();
    TClockTimer(const TClockTimer &) = delete;
    TClockTimer &operator=(const TClockTimer &) = delete;

    const QString &Timerid() const { return m_timerid; }
    bool FromSettings = false;

    // Takes a copy of the `timer` element and rebuilds the points from its
    // `command` children (a time of 0:00 leaves a command out). Stops the
    // thread first.
    void SetTimerNode(xml::Node timer);
    int PointCount() const { return int(m_times.size()); }
    QTime GetTimeofPoint(int index) const;
    int CurrentPointIndex() const { return m_current; }
    void SetCurrentPointIndex();
    void SetNextPointIndex();
    // The command of the current point; empty when there is none.
    xml::Node CurrentCommand() const;

    // Makes the next point current, arms the wall-clock timer for it and
    // starts the thread. False (and no thread) when arming failed; a timer
    // without points gets no thread and answers true.
    bool MakeTimerThread();
    // Tells the thread to stop and returns when it has ended.
    void KillTimerThread();
    bool HasThread() const { return m_thread.joinable(); }
    // The moment the wall-clock timer is armed for (tests).
    QDateTime ArmedFor() const;

private:
    void Execute();
    bool Arm(const QDateTime &due);
    // The due time of the current point, never at or before the last one
    // that fired.
    QDateTime CurrentDueTime() const;
    void Fire();

    const QString m_timerid;
    const TSendCmd *m_sendCmd;
    const Clock m_clock;
    xml::OwnedNode m_copy;
    std::vector<QTime> m_times;
    std::vector<xml::Node> m_commands;
    std::atomic<int> m_current{-1};
    std::atomic<qint64> m_armedMs{0};
    qint64 m_lastFiredMs = 0;  // thread only
    int m_timerFd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace korvel
