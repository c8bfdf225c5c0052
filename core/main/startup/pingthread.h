#pragma once
// The worker of the network wait: pings one server until it answers, the
// program ends or the thread is told to stop.
#include "core/common/ping.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace korvel {

class WaitEvent;

class TPingThread : public QThread
{
    Q_OBJECT

public:
    // Starts at once. `finished` is set when the thread's work ends.
    TPingThread(const QString &server, WaitEvent &finished, TPing::TMethod method = TPing::TMethod::Auto);
    ~TPingThread() override;

    // The number of replies of the last ping; 0 = no answer.
    int ReturnValue() const { return m_returnValue.load(); }

    // The time between two pings that got no answer.
    static constexpr int kRetryDelay = 1000;

protected:
    void run() override;

private:
    bool shouldStop() const;

    std::unique_ptr<TPing> MyPing;
    WaitEvent &m_finished;
    std::atomic<int> m_returnValue{1};
};

} // namespace korvel
