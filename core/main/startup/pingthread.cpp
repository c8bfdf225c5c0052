/*
 * Repeats the ping on a thread of its own until a reply or a stop request ends the loop, then sets
 * the caller's event, which must therefore outlive this object.
 */
#include "core/main/startup/pingthread.h"

#include "core/common/waits.h"

namespace korvel {

TPingThread::TPingThread(const QString &server, WaitEvent &finished, TPing::TMethod method)
    : MyPing(std::make_unique<TPing>(server))
    , m_finished(finished)
{
    MyPing->Method = method;
    start();
}

TPingThread::~TPingThread()
{
    requestInterruption();
    wait();
}

bool TPingThread::shouldStop() const
{
    return isInterruptionRequested() || IsProgramEnding();
}

void TPingThread::run()
{
    const auto cancelled = [this] { return shouldStop(); };
    // A nonzero start value skips the delay before the first ping; only a result of 0 leads to it.
    m_returnValue = 1;
    do {
        if (m_returnValue == 0) {
            // Sleep in slices, so that the end of the program is not delayed.
            for (int slept = 0; slept < kRetryDelay && !shouldStop(); slept += 50)
                msleep(50);
            if (shouldStop())
                break;
        }
        m_returnValue = MyPing->Ping(cancelled);
    } while (m_returnValue == 0 && !shouldStop());
    m_finished.set();
}

} // namespace korvel
