#pragma once
// Runs an X event source either on a thread of its own or from the caller's
// periodic tick. A source opens its own X connection, so that no other X
// client (the program's windows included) shares it.
#include <atomic>
#include <functional>
#include <thread>

namespace korvel::xhook {

class TXSource
{
public:
    virtual ~TXSource();
    // Opens the connection and selects the events; false when that fails.
    virtual bool Open() = 0;
    // The descriptor that becomes readable when events wait.
    virtual int Fd() const = 0;
    // Handles every event waiting now, without blocking.
    virtual void ProcessPending() = 0;
    virtual void Close() = 0;
};

class TXPump
{
public:
    ~TXPump();

    // Opens `source` on a new thread and handles its events there until
    // Stop. Waits, in steps of 10 ms, for the thread to report whether the
    // source opened; false (and no thread) when it did not.
    bool StartThread(TXSource &source);
    // Ends the thread (it closes the source) and waits for it.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

private:
    void run(TXSource &source);

    std::thread m_thread;
    std::atomic<int> m_state{0}; // 1 opened, -1 failed
    int m_wake[2] = {-1, -1};
};

} // namespace korvel::xhook
